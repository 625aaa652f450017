#pragma once
// Strict reading of the updater's records: the document is read by the
// shared reader with repeated keys refused, and every record lists its keys:
// each is required, any other key is refused, and each value must have its
// exact JSON type. Faults name the key ("package.size").
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_io.h"
#include "platform/result.h"

namespace vrl::update {

// The document's top-level value, with repeated keys refused.
Result<json::Json> parse_strict_document(std::string_view bytes);

class StrictRecord {
 public:
  // `where` is the record's place ("" for the top level, "package").
  static Result<StrictRecord> open(const json::Json& value, std::string where,
                                   std::initializer_list<std::string_view> keys);

  Result<std::string> text(std::string_view key) const;
  // A non-negative integer within 64 bits, without fraction or exponent.
  Result<std::uint64_t> size(std::string_view key) const;
  const json::Json& member(std::string_view key) const;
  std::string place(std::string_view key) const;

 private:
  StrictRecord(const json::Json& object, std::string where) : object_(&object), where_(std::move(where)) {}
  const json::Json* object_;
  std::string where_;
};

}  // namespace vrl::update

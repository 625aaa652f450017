#pragma once
// Strict reading of our own JSON records: a record is an object whose listed
// keys are all required (unless read as optional), each given once and of
// its exact JSON type; keys a record does not list are skipped. Failures
// name the broken rule and the place ("summary.inventory.mods").
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_io.h"
#include "platform/result.h"

namespace vrl::profiles {

class RecordReader;

class Record {
 public:
  // A required field: missing or given twice fails.
  Result<const json::SortedJson*> field(std::string_view key) const;
  // An optional field: nullptr when the key is missing or its value is null.
  Result<const json::SortedJson*> optional_field(std::string_view key) const;

  Result<std::string> text(std::string_view key) const;
  Result<std::uint64_t> count(std::string_view key) const;
  Result<std::int64_t> signed_integer(std::string_view key) const;
  Result<std::vector<std::string>> text_list(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<std::optional<double>> optional_number(std::string_view key) const;
  // An object of texts; a repeated key is allowed there, the later value wins.
  Result<std::map<std::string, std::string>> text_map(std::string_view key) const;

  std::string where(std::string_view key) const { return where_ + "." + std::string(key); }
  const RecordReader& reader() const { return *reader_; }

 private:
  friend class RecordReader;
  Record(const RecordReader& reader, const json::SortedJson& object, std::string where)
      : reader_(&reader), object_(&object), where_(std::move(where)) {}
  const RecordReader* reader_;
  const json::SortedJson* object_;
  std::string where_;
};

class RecordReader {
 public:
  explicit RecordReader(const json::RepeatedKeys& repeated_keys) : repeated_keys_(&repeated_keys) {}

  Result<Record> record(const json::SortedJson& value, std::string where) const;
  bool is_repeated(const json::SortedJson& object, std::string_view key) const;

 private:
  const json::RepeatedKeys* repeated_keys_;
};

Result<std::string> read_text(const json::SortedJson& value, const std::string& where);
// A non-negative integer within 64 bits, written without fraction or exponent.
Result<std::uint64_t> read_count(const json::SortedJson& value, const std::string& where);
// An integer within the signed 64-bit range.
Result<std::int64_t> read_signed(const json::SortedJson& value, const std::string& where);

// Each element of an array read by `element`.
template <typename T>
Result<std::vector<T>> read_list(const json::SortedJson& value, const std::string& where,
                                 const std::function<Result<T>(const json::SortedJson&, const std::string&)>& element) {
  if (!value.is_array()) return fail(where + ": expected an array");
  std::vector<T> out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto item = element(value[i], where + "[" + std::to_string(i) + "]");
    if (!item) return fail(item.error());
    out.push_back(std::move(*item));
  }
  return out;
}

// Parses a whole document of ours: strict JSON, no byte-order mark, only
// white space after it, repeated keys noted for the record reader.
Result<json::ParsedDocument> parse_record_document(std::string_view text);

}  // namespace vrl::profiles

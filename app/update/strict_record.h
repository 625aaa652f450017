#pragma once
// Strict reading of the updater's records: the document is read by the
// shared reader with repeated keys refused, and every record lists its keys:
// each is required, any other key is refused, and each value must have its
// exact JSON type (a size is a non-negative integer within 64 bits, without
// fraction or exponent). Faults name the key ("package.size").
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_io.h"
#include "platform/json_record.h"
#include "platform/result.h"

namespace vrl::update {

using StrictRecord = json::Record<const json::Json>;

// The document's top-level value, with repeated keys refused.
Result<json::Json> parse_strict_document(std::string_view bytes);

// A record under the updater's policy: listed keys required, others
// refused. `where` is the record's place ("" for the top level, "package").
Result<StrictRecord> open_strict_record(const json::Json& value, std::string where, std::vector<std::string_view> keys);

}  // namespace vrl::update

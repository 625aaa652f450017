#pragma once
// Strict reading of our own JSON records: a record is an object whose listed
// keys are all required (unless read as optional), each given once and of
// its exact JSON type; keys a record does not list are skipped. The records
// are read by the shared record reader; failures name the broken rule and
// the place ("summary.inventory.mods").
#include <string>
#include <string_view>

#include "platform/json_io.h"
#include "platform/json_record.h"
#include "platform/result.h"

namespace vrl::profiles {

using Record = json::Record<const json::SortedJson>;

// Opens the records of one document under the profiles' policy: a key given
// twice (as the document's parse noted) is refused when it is read.
class RecordReader {
 public:
  explicit RecordReader(const json::RepeatedKeys& repeated_keys);

  Result<Record> record(const json::SortedJson& value, std::string where) const;

 private:
  json::RecordPolicy policy_;
};

// Parses a whole document of ours: strict JSON, no byte-order mark, only
// white space after it, repeated keys noted for the record reader.
Result<json::ParsedDocument> parse_record_document(std::string_view text);

}  // namespace vrl::profiles

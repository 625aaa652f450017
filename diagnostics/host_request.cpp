#include "diagnostics/host_request.h"

#include <string>
#include <utility>

#include "platform/json_record.h"

namespace vrl::diagnostics {
namespace {

// What a member of the wrong type must be, as the host has always named it.
std::string expectation(json::ValueKind expected, json::ValueKind holds) {
  using json::ValueKind;
  switch (expected) {
    case ValueKind::any:
      return "any value";
    case ValueKind::text:
      return "a string";
    case ValueKind::flag:
      return "a boolean";
    case ValueKind::number:
      return "a number";
    case ValueKind::i32:
      return "an integer that fits a signed 32-bit integer";
    case ValueKind::u32:
      return "an integer that fits an unsigned 32-bit integer";
    case ValueKind::i64:
      return "an integer that fits a signed 64-bit integer";
    case ValueKind::u64:
      // The reader holds every non-negative integer as unsigned.
      return "a non-negative integer";
    case ValueKind::list:
      // The only records a request's lists hold are stack changes.
      return holds == ValueKind::record ? "an array of stack changes" : "an array";
    case ValueKind::map:
    case ValueKind::record:
      return "an object";
  }
  std::unreachable();
}

// The host's texts for a request's faults; the page and scripts read them.
std::string host_wording(const json::FieldFault& fault) {
  using json::RecordFault;
  switch (fault.fault) {
    case RecordFault::not_an_object:
      return "a request must be a JSON object";
    case RecordFault::missing:
      return "missing member " + fault.key;
    case RecordFault::repeated:
      return "duplicate member " + fault.key;
    case RecordFault::unknown:
      return "unknown member " + fault.key;
    case RecordFault::wrong_type:
    case RecordFault::out_of_range:
      return "invalid type of member " + fault.key + ": expected " + expectation(fault.expected, fault.holds);
    case RecordFault::refused:
      return "invalid member " + fault.key + ": " + fault.cause;
  }
  std::unreachable();
}

}  // namespace

Result<host::HostRequest> parse_host_request(std::string_view line, const json::ParseLimits& limits) {
  auto document = json::parse_noting_repeated_keys(line, limits);
  if (!document) return fail(document.error());
  json::RecordPolicy policy;
  policy.wording = host_wording;
  policy.repeats = json::RepeatCheck::at_open;
  policy.repeated_keys = &document->repeated_keys;
  return host::read_host_request(document->value, policy);
}

}  // namespace vrl::diagnostics

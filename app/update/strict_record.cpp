/*
 * Sets the shared JSON reader's options for the updater and words its record faults. Bytes are
 * parsed first, then an object of the result is opened as a record; the policy carries
 * strict_wording, which asks expected_name for the type a value should have had. Parse failures
 * are returned as the reader gives them, without this wording.
 */
#include "app/update/strict_record.h"

#include <utility>

namespace vrl::update {

namespace {

// The updater's documents are small and flat.
constexpr int kMaxDepth = 16;

// Kinds without a phrase of their own leave the switch for the general one. With no default label,
// a compiler can warn when a new kind isn't listed.
std::string_view expected_name(json::ValueKind kind) {
  switch (kind) {
    case json::ValueKind::text:
      return "a string";
    case json::ValueKind::u64:
      return "an unsigned 64-bit integer";
    case json::ValueKind::list:
      return "an array";
    case json::ValueKind::map:
    case json::ValueKind::record:
      return "an object";
    case json::ValueKind::any:
    case json::ValueKind::flag:
    case json::ValueKind::number:
    case json::ValueKind::i32:
    case json::ValueKind::u32:
    case json::ValueKind::i64:
      break;
  }
  return "another value";
}

std::string strict_wording(const json::FieldFault& fault) {
  // Joined with nothing between, so any separator has to come with the element text.
  const std::string place = fault.member_place() + fault.element;
  switch (fault.fault) {
    case json::RecordFault::not_an_object:
      if (place.empty()) return "expected an object";
      return "invalid type for `" + place + "`: expected an object";
    case json::RecordFault::unknown:
      return "unknown field `" + place + "`";
    case json::RecordFault::missing:
      return "missing field `" + place + "`";
    case json::RecordFault::repeated:
      return "duplicate field `" + place + "`";
    case json::RecordFault::wrong_type:
    case json::RecordFault::out_of_range:
      // Range faults share the words for a wrong type: -1 where a u64 is expected reads "expected
      // an unsigned 64-bit integer".
      return "invalid type for `" + place + "`: expected " + std::string(expected_name(fault.expected));
    case json::RecordFault::refused:
      return "invalid value for `" + place + "`: " + fault.cause;
  }
  return fault.cause;
}

}  // namespace

Result<json::Json> parse_strict_document(std::string_view bytes) {
  json::ParseLimits limits;
  limits.max_depth = kMaxDepth;
  limits.refuse_duplicate_keys = true;
  limits.refuse_byte_order_mark = true;
  return json::parse(bytes, limits);
}

Result<StrictRecord> open_strict_record(const json::Json& value, std::string where,
                                        std::vector<std::string_view> keys) {
  json::RecordPolicy policy{strict_wording};
  policy.refuse_unknown = true;
  policy.listed_are_required = true;
  // Moving the vector doesn't copy the key text its views point at, so that text must outlive the
  // record's use of it.
  return StrictRecord::open(value, std::move(where), std::move(policy), std::move(keys));
}

}  // namespace vrl::update

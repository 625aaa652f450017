/*
 * Binds the shared record reader to the rules and wording of the profiles' own documents. A text
 * goes through parse_record_document first, then a RecordReader built with that parse's noted
 * repeated keys opens records from the value tree. Each record opened this way gets the same
 * policy, so a fault found later, at the read of a key, is worded by profiles_wording here. The
 * reader keeps the address of the noted keys, so they must outlive it.
 */
#include "profiles/record_reader.h"

#include <utility>

namespace vrl::profiles {

namespace {

// The last four kinds share the fallback text after the switch, so a wrong u32 does not get the
// integer wording of u64.
std::string_view expected_text(json::ValueKind kind) {
  switch (kind) {
    case json::ValueKind::text:
      return "expected a string";
    case json::ValueKind::u64:
      return "expected a non-negative integer";
    case json::ValueKind::i64:
      return "expected an integer";
    case json::ValueKind::number:
      return "expected a number";
    case json::ValueKind::list:
      return "expected an array";
    case json::ValueKind::map:
    case json::ValueKind::record:
      return "expected an object";
    case json::ValueKind::any:
    case json::ValueKind::flag:
    case json::ValueKind::i32:
    case json::ValueKind::u32:
      break;
  }
  return "of another kind";
}

// The place comes first, then the rule, as in "summary.inventory.mods: expected a non-negative
// integer". Out of range has words of its own for i64 alone.
std::string profiles_wording(const json::FieldFault& fault) {
  const std::string place = fault.member_place() + fault.element + ": ";
  switch (fault.fault) {
    case json::RecordFault::not_an_object:
      return place + "expected an object";
    case json::RecordFault::missing:
      return place + "missing";
    case json::RecordFault::repeated:
      return place + "given twice";
    case json::RecordFault::unknown:
      return place + "not expected";
    case json::RecordFault::wrong_type:
      return place + std::string(expected_text(fault.expected));
    case json::RecordFault::out_of_range:
      if (fault.expected == json::ValueKind::i64) return place + "integer out of the signed 64-bit range";
      return place + std::string(expected_text(fault.expected));
    case json::RecordFault::refused:
      return place + fault.cause;
  }
  return place + fault.cause;
}

}  // namespace

RecordReader::RecordReader(const json::RepeatedKeys& repeated_keys) : policy_{profiles_wording} {
  policy_.repeats = json::RepeatCheck::at_read;
  policy_.repeated_keys = &repeated_keys;
}

Result<Record> RecordReader::record(const json::SortedJson& value, std::string where) const {
  return Record::open(value, std::move(where), policy_);
}

Result<json::ParsedDocument> parse_record_document(std::string_view text) {
  json::ParseLimits limits;
  // 268,435,456 bytes; the unsigned suffix keeps the product in unsigned arithmetic.
  limits.max_bytes = 256u * 1024u * 1024u;
  limits.max_depth = 64;
  limits.refuse_byte_order_mark = true;
  return json::parse_noting_repeated_keys(text, limits);
}

}  // namespace vrl::profiles

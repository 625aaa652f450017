#include "app/update/strict_record.h"

#include <algorithm>

namespace vrl::update {

namespace {

// The updater's documents are small and flat.
constexpr int kMaxDepth = 16;

}  // namespace

Result<json::Json> parse_strict_document(std::string_view bytes) {
  json::ParseLimits limits;
  limits.max_depth = kMaxDepth;
  limits.refuse_duplicate_keys = true;
  limits.refuse_byte_order_mark = true;
  return json::parse(bytes, limits);
}

Result<StrictRecord> StrictRecord::open(const json::Json& value, std::string where,
                                        std::initializer_list<std::string_view> keys) {
  if (!value.is_object()) {
    if (where.empty()) return fail("expected an object");
    return fail("invalid type for `" + where + "`: expected an object");
  }
  StrictRecord record(value, std::move(where));
  for (auto member = value.begin(); member != value.end(); ++member) {
    if (std::find(keys.begin(), keys.end(), member.key()) == keys.end()) {
      return fail("unknown field `" + record.place(member.key()) + "`");
    }
  }
  for (std::string_view key : keys) {
    if (!value.contains(std::string(key))) return fail("missing field `" + record.place(key) + "`");
  }
  return record;
}

const json::Json& StrictRecord::member(std::string_view key) const { return object_->at(std::string(key)); }

std::string StrictRecord::place(std::string_view key) const {
  return where_.empty() ? std::string(key) : where_ + "." + std::string(key);
}

Result<std::string> StrictRecord::text(std::string_view key) const {
  const json::Json& value = member(key);
  if (!value.is_string()) return fail("invalid type for `" + place(key) + "`: expected a string");
  return value.get<std::string>();
}

Result<std::uint64_t> StrictRecord::size(std::string_view key) const {
  const json::Json& value = member(key);
  if (!value.is_number_unsigned()) {
    return fail("invalid type for `" + place(key) + "`: expected an unsigned 64-bit integer");
  }
  return value.get<std::uint64_t>();
}

}  // namespace vrl::update

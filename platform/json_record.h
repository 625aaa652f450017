#pragma once
// The one reader of JSON records: a record is an object whose members are
// read by key, each required or optional and each of its kind; a member
// absent or null is the same for an optional one. Readers differ only in
// their policy (unlisted members skipped or refused, listed members all
// required, repeated members refused when the record is opened or when the
// member is read) and in their wording: every failure is first a
// FieldFault (what went wrong, where, what was expected and what was
// found), which the caller's wording turns into the text its own callers
// read. Works on both value types: the ordered one and the sorted one.
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/json_io.h"
#include "platform/json_tokens.h"
#include "platform/result.h"

namespace vrl::json {

enum class RecordFault {
  not_an_object,  // the record itself is not an object
  missing,        // a required member is absent
  repeated,       // a member given twice
  unknown,        // a member the record does not list, where the policy refuses those
  wrong_type,     // a value of another JSON kind
  out_of_range,   // an integer outside its kind's range
  refused,        // a value its own decoder refused; `cause` says why
};

// What a value must be.
enum class ValueKind { any, text, flag, number, i32, u32, i64, u64, list, map, record };

struct FieldFault {
  RecordFault fault = RecordFault::wrong_type;
  std::string place;    // the record's place: "" at the top, "package", "summary.inventory"
  std::string key;      // the member; empty for the record itself
  std::string element;  // inside the member: "[2]", ".name"; empty for the member itself
  ValueKind expected = ValueKind::any;
  ValueKind holds = ValueKind::any;  // what a list or map holds, when `expected` is one
  std::string found;                 // the value found, as serde names it: "integer `5`", "map"
  std::string cause;                 // refused: the decoder's own text

  // "place.key" (or "key" at the top).
  std::string member_place() const { return place.empty() ? key : key.empty() ? place : place + "." + key; }
};

// For test messages.
std::ostream& operator<<(std::ostream& out, const FieldFault& fault);

// The caller's text for a fault.
using FaultWording = std::function<std::string(const FieldFault&)>;

enum class RepeatCheck { none, at_open, at_read };

struct RecordPolicy {
  FaultWording wording;
  bool refuse_unknown = false;       // else unlisted members are skipped
  bool listed_are_required = false;  // every listed member must be there, checked at open in listed order
  // Repeated members, as parse_noting_repeated_keys notes them: refused at
  // open (the first noted that is listed) or when the member is read.
  RepeatCheck repeats = RepeatCheck::none;
  const RepeatedKeys* repeated_keys = nullptr;
};

// A value, or what is wrong with it (its place left to the record).
template <typename T>
using ValueResult = std::expected<T, FieldFault>;

// How a value of the wrong kind is named: null, boolean `true`, integer
// `5`, floating point `1.5`, string "x", sequence, map.
template <typename J>
std::string found_value(const J& value) {
  if (value.is_array()) return "sequence";
  if (value.is_object()) return "map";
  return unexpected_value(Json(value));
}

template <typename J>
std::unexpected<FieldFault> wrong_type(const J& value, ValueKind expected, ValueKind holds = ValueKind::any) {
  FieldFault fault;
  fault.fault = RecordFault::wrong_type;
  fault.expected = expected;
  fault.holds = holds;
  fault.found = found_value(value);
  return std::unexpected(std::move(fault));
}

// A decoder's own refusal of a value.
inline std::unexpected<FieldFault> refused(std::string cause) {
  FieldFault fault;
  fault.fault = RecordFault::refused;
  fault.cause = std::move(cause);
  return std::unexpected(std::move(fault));
}

// How a value of type T is read; the subsystems add their own types.
template <typename T>
struct ValueReader;

template <>
struct ValueReader<std::string> {
  static constexpr ValueKind kind = ValueKind::text;
  template <typename J>
  static ValueResult<std::string> read(const J& value) {
    if (!value.is_string()) return wrong_type(value, kind);
    return value.template get<std::string>();
  }
};

// A view of the text inside the value, for texts too large to copy (the
// value outlives the view).
template <>
struct ValueReader<std::string_view> {
  static constexpr ValueKind kind = ValueKind::text;
  template <typename J>
  static ValueResult<std::string_view> read(const J& value) {
    if (!value.is_string()) return wrong_type(value, kind);
    return std::string_view(value.template get_ref<const std::string&>());
  }
};

template <>
struct ValueReader<bool> {
  static constexpr ValueKind kind = ValueKind::flag;
  template <typename J>
  static ValueResult<bool> read(const J& value) {
    if (!value.is_boolean()) return wrong_type(value, kind);
    return value.template get<bool>();
  }
};

// Whole numbers are numbers too: 3 reads as 3.0.
template <>
struct ValueReader<double> {
  static constexpr ValueKind kind = ValueKind::number;
  template <typename J>
  static ValueResult<double> read(const J& value) {
    if (!value.is_number()) return wrong_type(value, kind);
    return value.template get<double>();
  }
};

// An integer of any width: floats, texts and values out of range refused.
template <typename T, ValueKind Kind>
struct IntegerReader {
  static constexpr ValueKind kind = Kind;
  template <typename J>
  static ValueResult<T> read(const J& value) {
    if (value.is_number_unsigned()) {
      const auto n = value.template get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return out_of_range(value);
      return static_cast<T>(n);
    }
    if (value.is_number_integer()) {
      const auto n = value.template get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (n < 0) return out_of_range(value);
      } else {
        if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            n > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
          return out_of_range(value);
        }
      }
      return static_cast<T>(n);
    }
    return wrong_type(value, kind);
  }

 private:
  template <typename J>
  static std::unexpected<FieldFault> out_of_range(const J& value) {
    auto fault = wrong_type(value, kind);
    fault.error().fault = RecordFault::out_of_range;
    return fault;
  }
};

template <>
struct ValueReader<std::int32_t> : IntegerReader<std::int32_t, ValueKind::i32> {};
template <>
struct ValueReader<std::uint32_t> : IntegerReader<std::uint32_t, ValueKind::u32> {};
template <>
struct ValueReader<std::int64_t> : IntegerReader<std::int64_t, ValueKind::i64> {};
template <>
struct ValueReader<std::uint64_t> : IntegerReader<std::uint64_t, ValueKind::u64> {};

// Any value, null included.
template <>
struct ValueReader<Json> {
  static constexpr ValueKind kind = ValueKind::any;
  static ValueResult<Json> read(const Json& value) { return value; }
};
template <>
struct ValueReader<SortedJson> {
  static constexpr ValueKind kind = ValueKind::any;
  static ValueResult<SortedJson> read(const SortedJson& value) { return value; }
};

// Each element read by `read`; the first refused names its index.
template <typename T, typename J, typename Read>
ValueResult<std::vector<T>> read_list(const J& value, ValueKind holds, Read read) {
  if (!value.is_array()) return wrong_type(value, ValueKind::list, holds);
  std::vector<T> out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    ValueResult<T> element = read(value[i]);
    if (!element) {
      element.error().element = "[" + std::to_string(i) + "]" + element.error().element;
      return std::unexpected(std::move(element.error()));
    }
    out.push_back(std::move(*element));
  }
  return out;
}

template <typename T>
struct ValueReader<std::vector<T>> {
  static constexpr ValueKind kind = ValueKind::list;
  template <typename J>
  static ValueResult<std::vector<T>> read(const J& value) {
    return read_list<T>(value, ValueReader<T>::kind, [](const J& item) { return ValueReader<T>::read(item); });
  }
};

// An object of values; a repeated key's later value wins.
template <typename T>
struct ValueReader<std::map<std::string, T>> {
  static constexpr ValueKind kind = ValueKind::map;
  template <typename J>
  static ValueResult<std::map<std::string, T>> read(const J& value) {
    if (!value.is_object()) return wrong_type(value, kind, ValueReader<T>::kind);
    std::map<std::string, T> out;
    for (const auto& [name, item] : value.items()) {
      ValueResult<T> element = ValueReader<T>::read(item);
      if (!element) {
        element.error().element = "." + name + element.error().element;
        return std::unexpected(std::move(element.error()));
      }
      out[name] = std::move(*element);
    }
    return out;
  }
};

// A record: the object `J` (const or not) read under a policy. A member
// read from a non-const record may be moved out by its caller.
template <typename J>
class Record {
 public:
  using Value = std::remove_const_t<J>;

  // The value as a record, the policy's checks at open made.
  static Result<Record> open(J& value, std::string place, RecordPolicy policy,
                             std::vector<std::string_view> listed = {}) {
    Record record(value, std::move(place), std::move(policy), std::move(listed));
    if (!value.is_object()) {
      FieldFault fault;
      fault.fault = RecordFault::not_an_object;
      fault.place = record.place_;
      fault.expected = ValueKind::record;
      fault.found = found_value(value);
      return fail(record.text(std::move(fault)));
    }
    if (auto checked = record.checks_at_open(); !checked) return fail(checked.error());
    return record;
  }

  std::string place_of(std::string_view key) const {
    return place_.empty() ? std::string(key) : place_ + "." + std::string(key);
  }

  // A member that must be there; null is a value.
  Result<J*> member(std::string_view key) const {
    auto found = object_->find(std::string(key));
    if (found == object_->end()) return fail(text(member_fault(RecordFault::missing, key)));
    if (repeated_at_read(key)) return fail(text(member_fault(RecordFault::repeated, key)));
    return &*found;
  }

  // Whether the member is given at all, null included.
  bool has(std::string_view key) const { return object_->contains(std::string(key)); }

  // A member that may be absent: nullptr when it is absent or null.
  Result<J*> optional_member(std::string_view key) const {
    auto found = object_->find(std::string(key));
    if (found == object_->end()) return nullptr;
    if (repeated_at_read(key)) return fail(text(member_fault(RecordFault::repeated, key)));
    if (found->is_null()) return nullptr;
    return &*found;
  }

  // The member read by `read`, a callable from the value to ValueResult<T>.
  template <typename T, typename Read>
  Result<T> required_as(std::string_view key, Read read) const {
    auto value = member(key);
    if (!value) return fail(value.error());
    return checked(key, read(**value));
  }

  template <typename T, typename Read>
  Result<std::optional<T>> optional_as(std::string_view key, Read read) const {
    auto value = optional_member(key);
    if (!value) return fail(value.error());
    if (!*value) return std::optional<T>();
    auto read_value = checked(key, read(**value));
    if (!read_value) return fail(read_value.error());
    return std::optional<T>(std::move(*read_value));
  }

  template <typename T>
  Result<T> required(std::string_view key) const {
    return required_as<T>(key, [](const Value& value) { return ValueReader<T>::read(value); });
  }

  template <typename T>
  Result<std::optional<T>> optional(std::string_view key) const {
    return optional_as<T>(key, [](const Value& value) { return ValueReader<T>::read(value); });
  }

  // The record at `key`, read under the same policy.
  Result<Record> record(std::string_view key, std::vector<std::string_view> listed = {}) const {
    auto value = member(key);
    if (!value) return fail(value.error());
    return open(**value, place_of(key), policy_, std::move(listed));
  }

  // Each element of the list at `key` as a record of its own ("key[2]"),
  // read by `read` (a callable from the Record to Result<T>).
  template <typename T, typename Read>
  Result<std::vector<T>> records(std::string_view key, Read read, std::vector<std::string_view> listed = {}) const {
    auto value = member(key);
    if (!value) return fail(value.error());
    J& list = **value;
    if (!list.is_array())
      return fail(text(fault_at(key, wrong_type(list, ValueKind::list, ValueKind::record).error())));
    std::vector<T> out;
    out.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      auto element = open(list[i], place_of(key) + "[" + std::to_string(i) + "]", policy_, listed);
      if (!element) return fail(element.error());
      auto item = read(*element);
      if (!item) return fail(item.error());
      out.push_back(std::move(*item));
    }
    return out;
  }

  // The caller's text for a fault at `key`.
  std::string text(FieldFault fault) const { return policy_.wording(fault); }
  std::string missing(std::string_view key) const { return text(member_fault(RecordFault::missing, key)); }

 private:
  Record(J& object, std::string place, RecordPolicy policy, std::vector<std::string_view> listed)
      : object_(&object), place_(std::move(place)), policy_(std::move(policy)), listed_(std::move(listed)) {}

  FieldFault member_fault(RecordFault kind, std::string_view key) const {
    FieldFault fault;
    fault.fault = kind;
    fault.place = place_;
    fault.key = std::string(key);
    return fault;
  }

  FieldFault fault_at(std::string_view key, FieldFault fault) const {
    fault.place = place_;
    fault.key = std::string(key);
    return fault;
  }

  template <typename T>
  Result<T> checked(std::string_view key, ValueResult<T> value) const {
    if (!value) return fail(text(fault_at(key, std::move(value.error()))));
    return std::move(*value);
  }

  bool is_listed(std::string_view key) const {
    for (std::string_view listed : listed_) {
      if (listed == key) return true;
    }
    return false;
  }

  const std::vector<std::string>* noted_repeats() const {
    if (!policy_.repeated_keys || !object_->is_object()) return nullptr;
    if constexpr (std::is_same_v<Value, SortedJson>) {
      auto found = policy_.repeated_keys->find(&object_->template get_ref<const SortedJson::object_t&>());
      return found == policy_.repeated_keys->end() ? nullptr : &found->second;
    }
    return nullptr;
  }

  bool repeated_at_read(std::string_view key) const {
    if (policy_.repeats != RepeatCheck::at_read) return false;
    const std::vector<std::string>* repeats = noted_repeats();
    if (!repeats) return false;
    for (const std::string& repeat : *repeats) {
      if (repeat == key) return true;
    }
    return false;
  }

  Status checks_at_open() const {
    if (policy_.repeats == RepeatCheck::at_open) {
      if (const std::vector<std::string>* repeats = noted_repeats()) {
        for (const std::string& repeat : *repeats) {
          if (is_listed(repeat)) return fail(text(member_fault(RecordFault::repeated, repeat)));
        }
      }
    }
    if (policy_.refuse_unknown) {
      for (auto member = object_->begin(); member != object_->end(); ++member) {
        if (!is_listed(member.key())) return fail(text(member_fault(RecordFault::unknown, member.key())));
      }
    }
    if (policy_.listed_are_required) {
      for (std::string_view key : listed_) {
        if (!object_->contains(std::string(key))) return fail(missing(key));
      }
    }
    return {};
  }

  J* object_;
  std::string place_;
  RecordPolicy policy_;
  std::vector<std::string_view> listed_;
};

}  // namespace vrl::json

#include "app/command_args.h"

#include <limits>
#include <utility>

#include "platform/json_tokens.h"

namespace vrl::app {

namespace {

// Reads an integer of any width, refusing floats, texts and values out of range.
template <typename T>
Result<T> decode_integer(const json::Json& value, std::string_view name) {
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      return fail("invalid value: integer `" + std::to_string(n) + "`, expected " + std::string(name));
    }
    return static_cast<T>(n);
  }
  if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      if (n < 0) {
        return fail("invalid value: integer `" + std::to_string(n) + "`, expected " + std::string(name));
      }
    } else {
      if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          n > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
        return fail("invalid value: integer `" + std::to_string(n) + "`, expected " + std::string(name));
      }
    }
    return static_cast<T>(n);
  }
  return fail(invalid_type(value, name));
}

}  // namespace

std::string invalid_type(const json::Json& value, std::string_view expected) {
  return "invalid type: " + json::unexpected_value(value) + ", expected " + std::string(expected);
}

Result<std::string> ArgDecoder<std::string>::decode(const json::Json& v) {
  if (!v.is_string()) return fail(invalid_type(v, "a string"));
  return v.get<std::string>();
}

Result<std::string_view> ArgDecoder<std::string_view>::decode(const json::Json& v) {
  if (!v.is_string()) return fail(invalid_type(v, "a string"));
  return std::string_view(v.get_ref<const std::string&>());
}

Result<bool> ArgDecoder<bool>::decode(const json::Json& v) {
  if (!v.is_boolean()) return fail(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

Result<std::int32_t> ArgDecoder<std::int32_t>::decode(const json::Json& v) {
  return decode_integer<std::int32_t>(v, "i32");
}

Result<std::int64_t> ArgDecoder<std::int64_t>::decode(const json::Json& v) {
  return decode_integer<std::int64_t>(v, "i64");
}

Result<std::uint32_t> ArgDecoder<std::uint32_t>::decode(const json::Json& v) {
  return decode_integer<std::uint32_t>(v, "u32");
}

Result<std::uint64_t> ArgDecoder<std::uint64_t>::decode(const json::Json& v) {
  return decode_integer<std::uint64_t>(v, "u64");
}

Result<double> ArgDecoder<double>::decode(const json::Json& v) {
  // Whole numbers are numbers too: 3 reads as 3.0.
  if (!v.is_number()) return fail(invalid_type(v, "f64"));
  return v.get<double>();
}

Result<json::Json> ArgDecoder<json::Json>::decode(const json::Json& v) { return v; }

CommandArgs::CommandArgs(std::string_view command, json::Json& object) : command_(command), object_(object) {}

template <>
Result<json::Json> CommandArgs::required<json::Json>(std::string_view key) const {
  if (!object_.is_object()) return fail(invalid_args(key, missing_key(key)));
  auto it = object_.find(std::string(key));
  if (it == object_.end()) return fail(invalid_args(key, missing_key(key)));
  return std::move(*it);
}

const json::Json* CommandArgs::find(std::string_view key) const {
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(std::string(key));
  return it == object_.end() ? nullptr : &*it;
}

std::string CommandArgs::invalid_args(std::string_view key, std::string_view cause) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(cause);
}

std::string CommandArgs::missing_key(std::string_view key) const {
  return "command " + command_ + " missing required key " + std::string(key);
}

}  // namespace vrl::app

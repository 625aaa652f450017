#pragma once
// Decoding of a command's camelCase JSON arguments. A missing required key,
// a null where a value is required, or a value of the wrong JSON type
// refuses the call before any work, with
//   "invalid args `<key>` for command `<command>`: <cause>".
// An absent optional key and a JSON null mean the same.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json_io.h"
#include "platform/result.h"

namespace vrl::app {

// How one argument type is read from its JSON value; the error is the cause.
template <typename T>
struct ArgDecoder;

template <>
struct ArgDecoder<std::string> {
  static Result<std::string> decode(const json::Json& v);
};
// A view of the text inside the argument object, for texts too large to copy
// (the object outlives the command).
template <>
struct ArgDecoder<std::string_view> {
  static Result<std::string_view> decode(const json::Json& v);
};
template <>
struct ArgDecoder<bool> {
  static Result<bool> decode(const json::Json& v);
};
template <>
struct ArgDecoder<std::int32_t> {
  static Result<std::int32_t> decode(const json::Json& v);
};
template <>
struct ArgDecoder<std::int64_t> {
  static Result<std::int64_t> decode(const json::Json& v);
};
template <>
struct ArgDecoder<std::uint32_t> {
  static Result<std::uint32_t> decode(const json::Json& v);
};
template <>
struct ArgDecoder<std::uint64_t> {
  static Result<std::uint64_t> decode(const json::Json& v);
};
template <>
struct ArgDecoder<double> {
  static Result<double> decode(const json::Json& v);
};
// Any JSON value, null included.
template <>
struct ArgDecoder<json::Json> {
  static Result<json::Json> decode(const json::Json& v);
};

// serde's wording for a value of the wrong kind, e.g.
// "invalid type: floating point `1.5`, expected i64".
std::string invalid_type(const json::Json& value, std::string_view expected);

// A list, each item read as T; the first item refused is the cause.
template <typename T>
struct ArgDecoder<std::vector<T>> {
  static Result<std::vector<T>> decode(const json::Json& v) {
    if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& item : v) {
      auto decoded = ArgDecoder<T>::decode(item);
      if (!decoded) return fail(std::move(decoded.error()));
      out.push_back(std::move(*decoded));
    }
    return out;
  }
};

class CommandArgs {
 public:
  // `object` is the call's argument object; it must outlive this reader.
  // A JSON-valued argument is moved out of it when read (a job may list a
  // million chunks), so each key is read once.
  CommandArgs(std::string_view command, json::Json& object);

  template <typename T>
  Result<T> required(std::string_view key) const {
    const json::Json* value = find(key);
    if (!value) return fail(invalid_args(key, missing_key(key)));
    auto decoded = ArgDecoder<T>::decode(*value);
    if (!decoded) return fail(invalid_args(key, decoded.error()));
    return decoded;
  }

  template <typename T>
  Result<std::optional<T>> optional(std::string_view key) const {
    const json::Json* value = find(key);
    if (!value || value->is_null()) return std::optional<T>();
    auto decoded = ArgDecoder<T>::decode(*value);
    if (!decoded) return fail(invalid_args(key, decoded.error()));
    return std::optional<T>(std::move(*decoded));
  }

  std::string_view command() const { return command_; }

 private:
  const json::Json* find(std::string_view key) const;
  std::string invalid_args(std::string_view key, std::string_view cause) const;
  std::string missing_key(std::string_view key) const;

  std::string command_;
  json::Json& object_;
};

template <>
Result<json::Json> CommandArgs::required<json::Json>(std::string_view key) const;

// Reads a command's arguments in order, each as a plain value; the first
// refusal is kept and is the command's answer (check error() after the
// last read).
class ArgReader {
 public:
  explicit ArgReader(const CommandArgs& args) : args_(args) {}

  template <typename T>
  T required(std::string_view key) {
    if (error_) return T{};
    auto value = args_.required<T>(key);
    if (!value) {
      error_ = std::move(value.error());
      return T{};
    }
    return std::move(*value);
  }

  template <typename T>
  std::optional<T> optional(std::string_view key) {
    if (error_) return std::nullopt;
    auto value = args_.optional<T>(key);
    if (!value) {
      error_ = std::move(value.error());
      return std::nullopt;
    }
    return std::move(*value);
  }

  const std::optional<std::string>& error() const { return error_; }

 private:
  const CommandArgs& args_;
  std::optional<std::string> error_;
};

}  // namespace vrl::app

#pragma once
// Decoding of a command's camelCase JSON arguments. A missing required key,
// a null where a value is required, or a value of the wrong JSON type
// refuses the call before any work, with
//   "invalid args `<key>` for command `<command>`: <cause>".
// An absent optional key and a JSON null mean the same. The arguments are a
// record read by the shared record reader; each type is read by its
// json::ValueReader (the subsystems' own types in command_arg_types.h).
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/json_io.h"
#include "platform/json_record.h"
#include "platform/result.h"

namespace vrl::app {

class CommandArgs {
 public:
  // `object` is the call's argument object; it must outlive this reader.
  // A JSON-valued argument is moved out of it when read (a job may list a
  // million chunks), so each key is read once. Arguments that are not an
  // object have no keys.
  CommandArgs(std::string_view command, json::Json& object);
  CommandArgs(const CommandArgs&) = delete;
  CommandArgs& operator=(const CommandArgs&) = delete;

  template <typename T>
  Result<T> required(std::string_view key) const {
    return record_.required<T>(key);
  }

  template <typename T>
  Result<std::optional<T>> optional(std::string_view key) const {
    return record_.optional<T>(key);
  }

  std::string_view command() const { return command_; }

 private:
  static json::Record<json::Json> open(const std::string& command, json::Json& object);

  std::string command_;
  json::Json no_keys_ = json::Json::object();
  json::Record<json::Json> record_;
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

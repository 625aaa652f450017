/*
 * Opens a command's argument object as a record and words the refusals. The record reader reports
 * a fault, the policy set at opening adds the key and command, and the helpers above it choose the
 * cause by kind of fault.
 */
#include "app/command_args.h"

#include <utility>

namespace vrl::app {

namespace {

// serde's name for what a value must be.
std::string_view expected_name(json::ValueKind kind) {
  switch (kind) {
    case json::ValueKind::any:
      return "any value";
    case json::ValueKind::text:
      return "a string";
    case json::ValueKind::flag:
      return "a boolean";
    case json::ValueKind::number:
      return "f64";
    case json::ValueKind::i32:
      return "i32";
    case json::ValueKind::u32:
      return "u32";
    case json::ValueKind::i64:
      return "i64";
    case json::ValueKind::u64:
      return "u64";
    case json::ValueKind::list:
      return "a sequence";
    case json::ValueKind::map:
    case json::ValueKind::record:
      return "a map";
  }
  // Reached only by a value outside the listed kinds.
  return "a value";
}

// serde's wording of a refused value: a list's item is refused as itself.
std::string cause(const json::FieldFault& fault, const std::string& command) {
  switch (fault.fault) {
    case json::RecordFault::missing:
      return "command " + command + " missing required key " + fault.key;
    case json::RecordFault::out_of_range:
      return "invalid value: " + fault.found + ", expected " + std::string(expected_name(fault.expected));
    case json::RecordFault::refused:
      // The type's own reader has already worded this one, for example an unknown variant with its
      // list of names, so it passes through unchanged.
      return fault.cause;
    case json::RecordFault::not_an_object:
    case json::RecordFault::repeated:
    case json::RecordFault::unknown:
    case json::RecordFault::wrong_type:
      return "invalid type: " + fault.found + ", expected " + std::string(expected_name(fault.expected));
  }
  return fault.cause;
}

}  // namespace

json::Record<json::Json> CommandArgs::open(const std::string& command, json::Json& object) {
  // The command name is captured by value because the policy is moved into the record and used
  // after this call returns.
  json::RecordPolicy policy{[command](const json::FieldFault& fault) {
    return "invalid args `" + fault.key + "` for command `" + command + "`: " + cause(fault, command);
  }};
  // An object under a policy that checks nothing at open always opens.
  return *json::Record<json::Json>::open(object, "", std::move(policy));
}

// The record is opened from the name and the empty object, so both members must stay declared
// before it. Arguments that are not an object read as having no keys.
CommandArgs::CommandArgs(std::string_view command, json::Json& object)
    : command_(command), record_(open(command_, object.is_object() ? object : no_keys_)) {}

// Moves the value out of the caller's object although the method is const, so a second read of the
// key would find only what the move left.
template <>
Result<json::Json> CommandArgs::required<json::Json>(std::string_view key) const {
  auto value = record_.member(key);
  if (!value) return fail(value.error());
  return std::move(**value);
}

}  // namespace vrl::app

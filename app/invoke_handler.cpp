#include "app/invoke_handler.h"

namespace vrl::app {

namespace {

// A rejection reaches the page with its kind, and its text unchanged.
shell::BridgeReply rejection(const Failure& failure) {
  json::Json body = json::Json::object();
  body["kind"] = std::string(failure_kind_name(failure.kind));
  body["message"] = failure.message;
  return {422, "application/json", json::dump_compact(body)};
}

shell::BridgeReply answer(CommandResult result) {
  if (!result) return rejection(result.error());
  if (auto* bytes = std::get_if<Bytes>(&*result)) {
    return {200, "application/octet-stream", std::string(bytes->begin(), bytes->end())};
  }
  return {200, "application/json", json::dump_compact(std::get<json::Json>(*result))};
}

}  // namespace

shell::BridgeReply invoke_handler(const CommandTable& table, AppHandle& app, ManagedState& state,
                                  const std::string& command, std::string body) {
  json::Json args = json::Json::object();
  if (!body.empty()) {
    // A key given twice would be read as whichever copy the parser keeps.
    json::ParseLimits limits;
    limits.refuse_duplicate_keys = true;
    // A map PNG arrives as one base64 member of hundreds of megabytes: it
    // becomes the body's own buffer instead of going through the parser.
    auto parsed = json::parse_moving_long_string(std::move(body), limits);
    if (!parsed) {
      return {400, "text/plain; charset=utf-8", "Command arguments are not valid JSON: " + parsed.error()};
    }
    if (!parsed->is_object()) {
      return {400, "text/plain; charset=utf-8",
              std::string("Command arguments must be a JSON object, not ") + parsed->type_name() + "."};
    }
    args = std::move(*parsed);
  }
  auto result = dispatch_command(table, Invocation{command, std::move(args), app, state});
  if (!result) return rejection(command_not_found(command));
  return answer(std::move(*result));
}

}  // namespace vrl::app

#include "platform/cli_response.h"

#include <exception>

namespace vrl {
namespace {

json::Json error_object(const CliError& error) {
  json::Json object = json::Json::object();
  object["code"] = error.code;
  object["message"] = error.message;
  return object;
}

// The writer refuses keys that are not UTF-8; that is the one way an
// envelope can fail to serialise.
Result<std::string> dump(const json::Json& value) {
  try {
    return json::dump_compact(value);
  } catch (const std::exception& failure) {
    return fail(failure.what());
  }
}

}  // namespace

Result<std::string> serialize_cli_response_record(const CliResponse& response) {
  json::Json envelope = json::Json::object();
  envelope["schema"] = kCliResponseSchema;
  envelope["requestId"] = response.requestId;
  envelope["ok"] = response.ok;
  // Converting a sorted object into an ordered one keeps the sorted order.
  envelope["result"] = response.result ? json::Json(*response.result) : json::Json(nullptr);
  envelope["error"] = response.error ? error_object(*response.error) : json::Json(nullptr);
  return dump(envelope);
}

}  // namespace vrl

#include "platform/cli_response.h"

#include <exception>

namespace vrl {
namespace {

template <typename J>
J error_object(const CliError& error) {
  J object = J::object();
  object["code"] = error.code;
  object["message"] = error.message;
  return object;
}

// The writer refuses keys that are not UTF-8; that is the one way an
// envelope can fail to serialise.
template <typename J>
Result<std::string> dump(const J& value) {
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
  envelope["error"] = response.error ? error_object<json::Json>(*response.error) : json::Json(nullptr);
  return dump(envelope);
}

Result<std::string> serialize_cli_response_sorted(const CliResponse& response) {
  json::SortedJson envelope = json::SortedJson::object();
  envelope["schema"] = kCliResponseSchema;
  envelope["requestId"] = response.requestId;
  envelope["ok"] = response.ok;
  if (response.result) envelope["result"] = *response.result;
  if (response.error) envelope["error"] = error_object<json::SortedJson>(*response.error);
  return dump(envelope);
}

}  // namespace vrl

#include "platform/cli_response.h"

#include <exception>
#include <utility>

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

json::SortedJson build_cli_response(std::string request_id, std::string code, std::string message) {
  json::SortedJson envelope = json::SortedJson::object();
  envelope["schema"] = kCliResponseSchema;
  envelope["requestId"] = std::move(request_id);
  envelope["ok"] = false;
  envelope["error"] = error_object<json::SortedJson>(CliError{std::move(code), std::move(message)});
  return envelope;
}

bool is_cli_response(const json::SortedJson& value) {
  if (!value.is_object()) return false;
  auto schema = value.find("schema");
  auto ok = value.find("ok");
  return schema != value.end() && schema->is_string() && schema->get_ref<const std::string&>() == kCliResponseSchema &&
         ok != value.end() && ok->is_boolean();
}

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
  // The envelope's own keys in byte order: error, ok, requestId, result,
  // schema. Written piece by piece, so a large result is written from where
  // it lies rather than copied into an envelope first.
  std::string out = "{";
  if (response.error) {
    auto error = dump(error_object<json::SortedJson>(*response.error));
    if (!error) return error;
    out += "\"error\":" + *error + ",";
  }
  out += response.ok ? "\"ok\":true," : "\"ok\":false,";
  auto request_id = dump(json::SortedJson(response.requestId));
  if (!request_id) return request_id;
  out += "\"requestId\":" + *request_id + ",";
  if (response.result) {
    auto result = dump(*response.result);
    if (!result) return result;
    out += "\"result\":";
    out += *result;
    out += ",";
  }
  out += "\"schema\":\"";
  out += kCliResponseSchema;
  out += "\"}";
  return out;
}

}  // namespace vrl

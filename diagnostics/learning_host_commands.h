#pragma once
// The host's four learning commands. Each checks its payload first (so a
// refused payload never creates or migrates a file), then opens its own
// connection, writes, and closes it before it returns. The writes of one
// command are not grouped.
#include <string>
#include <string_view>

#include "platform/json_io.h"
#include "platform/result.h"

namespace vrl::diagnostics {

// The member's text; missing, null, another type, empty, or `value` not an
// object: "learning payload requires non-empty {key}".
Result<std::string> require_payload_string(const json::SortedJson& value, std::string_view key);

// Replies with controls, hints, interactions, observations and profile.
Result<json::SortedJson> handle_learning_load(std::string_view database_path, json::SortedJson payload);
// {"recorded": true}
Result<json::SortedJson> handle_learning_start(std::string_view database_path, json::SortedJson payload);
// {"finished": true}
Result<json::SortedJson> handle_learning_finish(std::string_view database_path, json::SortedJson payload);
// {"recorded": true}
Result<json::SortedJson> handle_learning_observe(std::string_view database_path, json::SortedJson payload);

}  // namespace vrl::diagnostics

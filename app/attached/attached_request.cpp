/*
 * Turns a client's bytes into a typed request and then judges it. Parsing settles only the shape:
 * an object, no repeated top-level key, and members of the right type. Validation then holds the
 * request against this launch's session id and nonce, the command list and the size limit. Neither
 * step keeps state; parsing fails with a plain text, validation with a code and a message.
 */
#include "app/attached/attached_request.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <exception>

#include "app/attached/control_session.h"
#include "contract/command_types_json.h"
#include "platform/utf8.h"

namespace vrl::attached {

namespace {

// The count belongs to the type: with a name taken out and 15 left standing, the last entry would
// be an empty string and an empty command would pass.
constexpr std::array<std::string_view, 15> kAttachedCommands = {
    "tuning.get",       "tuning.set",       "tuning.reset",       "viewport.get",    "viewport.set",
    "render.viewport",  "profile.inspect",  "autotune.run",       "autotune.status", "autotune.cancel",
    "autotune.explain", "analytics.region", "analytics.viewport", "learning.status", "learning.explain",
};

// The parser holds far less than this nesting for a request; the size bound
// is the socket's.
json::ParseLimits request_limits() {
  json::ParseLimits limits;
  limits.max_bytes = kAttachedRequestLimit;
  limits.max_depth = 128;
  return limits;
}

Result<std::string> string_member(const json::SortedJson& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end()) return fail(std::string("missing field `") + key + "`");
  if (!found->is_string()) return fail(std::string("invalid type for `") + key + "`: expected a string");
  return found->get<std::string>();
}

// Absent and null both give an empty optional. 7 gives 7, while -1, 1.5 and "7" are refused.
Result<std::optional<std::uint64_t>> revision_member(const json::SortedJson& object) {
  auto found = object.find("stateRevision");
  if (found == object.end() || found->is_null()) return std::optional<std::uint64_t>();
  if (found->is_number_unsigned()) return std::optional<std::uint64_t>(found->get<std::uint64_t>());
  // Takes a non-negative number that is held as a signed integer.
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
    return std::optional<std::uint64_t>(static_cast<std::uint64_t>(found->get<std::int64_t>()));
  }
  return fail("invalid value for `stateRevision`: expected an unsigned 64-bit integer or null");
}

// Compared in constant time, so the answer's timing says nothing about how
// much of a guessed nonce was right. Lengths are no secret.
bool same_secret(std::string_view given, std::string_view expected) {
  // The sizes are compared first because sodium_memcmp reads the same number of bytes from both
  // sides.
  return given.size() == expected.size() && sodium_memcmp(given.data(), expected.data(), given.size()) == 0;
}

}  // namespace

Result<AttachedControlRequest> parse_attached_request(std::string_view bytes) {
  auto parsed = json::parse_noting_repeated_keys(bytes, request_limits());
  if (!parsed) return fail(parsed.error());
  const json::SortedJson& value = parsed->value;
  if (!value.is_object()) return fail("invalid type: expected an attached control request object");
  // Repeats are looked up by the object's address, so value must stay a reference into parsed; a
  // copy would have another address. Only the outermost object is looked up here, not those inside
  // the payload.
  auto repeats = parsed->repeated_keys.find(&value.get_ref<const json::SortedJson::object_t&>());
  if (repeats != parsed->repeated_keys.end() && !repeats->second.empty()) {
    return fail("duplicate field `" + repeats->second.front() + "`");
  }
  AttachedControlRequest request;
  // The order of the pairs decides which missing or mistyped member is reported first.
  for (auto [key, field] : {std::pair{"protocol", &request.protocol}, std::pair{"sessionId", &request.session_id},
                            std::pair{"nonce", &request.nonce}, std::pair{"requestId", &request.request_id},
                            std::pair{"command", &request.command}}) {
    auto text = string_member(value, key);
    if (!text) return fail(text.error());
    *field = std::move(*text);
  }
  auto revision = revision_member(value);
  if (!revision) return fail(revision.error());
  request.state_revision = *revision;
  auto payload = value.find("payload");
  if (payload == value.end()) return fail("missing field `payload`");
  request.payload = *payload;
  return request;
}

std::optional<CliError> validate_attached_request(const AttachedControlRequest& request, std::string_view session_id,
                                                  std::string_view nonce) {
  if (request.protocol != kControlProtocol) {
    return CliError{"PROTOCOL_MISMATCH", "Unsupported VRL control protocol."};
  }
  // Both comparisons run before the branch, and one message serves both, so the answer does not
  // tell which of the two was wrong.
  const bool session_matches = same_secret(request.session_id, session_id);
  const bool nonce_matches = same_secret(request.nonce, nonce);
  if (!(session_matches && nonce_matches)) {
    return CliError{"AUTH_FAILED", "Session id or launch nonce did not match."};
  }
  // An id made only of white space counts as missing.
  if (trim_unicode_white_space(request.request_id).empty()) {
    return CliError{"ARGUMENT_INVALID", "requestId is required."};
  }
  if (std::ranges::find(kAttachedCommands, request.command) == kAttachedCommands.end()) {
    return CliError{"COMMAND_UNSUPPORTED", "Unsupported attached command " + request.command};
  }
  // Measures the record as written out again, which can differ in length from the bytes received.
  // A length of 1048576 passes and 1048577 is refused.
  std::size_t length = 0;
  try {
    length = json::dump_compact(contract::record_json(request)).size();
  } catch (const std::exception& failure) {
    return CliError{"REQUEST_INVALID", failure.what()};
  }
  if (length > kAttachedRequestLimit) {
    return CliError{"REQUEST_TOO_LARGE", "Request is " + std::to_string(length) + " bytes; limit is " +
                                             std::to_string(kAttachedRequestLimit) + "."};
  }
  return std::nullopt;
}

}  // namespace vrl::attached

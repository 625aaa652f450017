#pragma once
// The request an attached client sends, read strictly, and the checks it
// passes on the native side before the page sees it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "contract/command_types.h"
#include "platform/cli_response.h"
#include "platform/json_io.h"
#include "platform/result.h"

namespace vrl::attached {

// The most a request may hold, read from the socket and written back.
inline constexpr std::size_t kAttachedRequestLimit = 1048576;

// The contract's record, which the request event carries to the page.
using AttachedControlRequest = contract::AttachedControlRequest;

// Unknown keys are ignored; a repeated key, a missing required one (payload
// included: null is allowed, absence is not) or a value of the wrong type
// is refused with the reader's text.
Result<AttachedControlRequest> parse_attached_request(std::string_view bytes);

// The first failed check as the envelope's code and message, in this order:
// protocol, session id and nonce (in constant time), request id, command,
// size.
std::optional<CliError> validate_attached_request(const AttachedControlRequest& request, std::string_view session_id,
                                                  std::string_view nonce);

}  // namespace vrl::attached

#pragma once
// The per-launch secret that every command request and the event stream
// must present. It is never logged.
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vrl::shell {

// 256 random bits from the system's CSPRNG as 64 lower-case hex digits.
Result<std::string> make_launch_token();

// Compares in constant time, so timing tells nothing about the token.
bool token_matches(std::string_view expected, std::string_view given);

}  // namespace vrl::shell

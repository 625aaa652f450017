/*
 * Stateless checks on header values: the address checks compare whole strings, and the length
 * check tells malformed values from overflowing ones.
 */
#include "platform/shell/request_guard.h"

#include <charconv>
#include <string>

namespace vrl::shell {

bool host_allowed(std::string_view host, int port) {
  std::string suffix = ":" + std::to_string(port);
  // For port 8080 "localhost:8080" passes, while "localhost" without a port or "LOCALHOST:8080"
  // does not.
  return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

bool origin_allowed(std::optional<std::string_view> origin, int port) {
  if (!origin) return true;
  std::string suffix = ":" + std::to_string(port);
  return *origin == "http://127.0.0.1" + suffix || *origin == "http://localhost" + suffix;
}

std::expected<std::uint64_t, BodyLengthFault> read_body_length(std::string_view value) {
  if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::unexpected(BodyLengthFault::not_a_number);
  }
  std::uint64_t length = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
  // Digits alone get this far, so overflow is the failure left: 18446744073709551615 passes, one
  // more is too_large.
  if (error != std::errc() || end != value.data() + value.size()) return std::unexpected(BodyLengthFault::too_large);
  return length;
}

}  // namespace vrl::shell

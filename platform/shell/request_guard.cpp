#include "platform/shell/request_guard.h"

#include <algorithm>
#include <string>

namespace vrl::shell {

bool host_allowed(std::string_view host, int port) {
  std::string suffix = ":" + std::to_string(port);
  return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

bool origin_allowed(std::optional<std::string_view> origin, int port) {
  if (!origin) return true;
  std::string suffix = ":" + std::to_string(port);
  return *origin == "http://127.0.0.1" + suffix || *origin == "http://localhost" + suffix;
}

HeadProgress scan_request_head(std::string_view received, const RequestLimits& limits) {
  const std::size_t end = received.find("\r\n\r\n");
  const std::string_view head =
      end == std::string_view::npos ? received : received.substr(0, end + 4);
  // The closing empty line is not counted as a line of the head.
  const auto lines = static_cast<std::size_t>(std::count(head.begin(), head.end(), '\n')) -
                     (end == std::string_view::npos ? 0 : 1);
  if (head.size() > limits.max_head_bytes) return {HeadScan::too_large, 0};
  if (lines > limits.max_head_lines) return {HeadScan::too_many_lines, 0};
  if (end == std::string_view::npos) return {HeadScan::incomplete, 0};
  return {HeadScan::complete, head.size()};
}

}  // namespace vrl::shell

#pragma once
// Which requests the loopback bridge answers at all. Only pages served from
// this program's own address may talk to it: a foreign Host (DNS rebinding)
// or a foreign Origin (another site in the user's browser) is refused.
#include <optional>
#include <string_view>

namespace vrl::shell {

// Host must be 127.0.0.1:<port> or localhost:<port>.
bool host_allowed(std::string_view host, int port);

// An absent Origin is allowed; a present one must be http://127.0.0.1:<port>
// or http://localhost:<port>.
bool origin_allowed(std::optional<std::string_view> origin, int port);

}  // namespace vrl::shell

#pragma once
// Which requests the loopback bridge answers at all. Only pages served from
// this program's own address may talk to it: a foreign Host (DNS rebinding)
// or a foreign Origin (another site in the user's browser) is refused.
// Before any of that is known, what one connection may send is bounded.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "contract/program_version.h"

namespace vrl::shell {

// Host must be 127.0.0.1:<port> or localhost:<port>.
bool host_allowed(std::string_view host, int port);

// An absent Origin is allowed; a present one must be http://127.0.0.1:<port>
// or http://localhost:<port>.
bool origin_allowed(std::optional<std::string_view> origin, int port);

// A Content-Length value as the HTTP library reads it: decimal digits alone,
// at most 2^64 - 1.
enum class BodyLengthFault {
  not_a_number,  // anything but digits: "-1", "0x10", "+5"
  too_large,     // digits past 2^64 - 1
};
std::expected<std::uint64_t, BodyLengthFault> read_body_length(std::string_view value);

// What one connection may send, and how slowly. A request is checked from
// its head alone, so a body is only read for a command that passed; a
// client that dawdles holds no request thread.
struct RequestLimits {
  // The request line and every header line together, ends of line included.
  // The HTTP library holds a head in this much memory per connection, its
  // own record of each line (some 64 bytes) included.
  std::size_t max_head_bytes = 64u * 1024u;
  // Lines of the head, the request line included: a whole head with more is
  // answered 431 (one still arriving is bounded by the bytes above).
  std::size_t max_head_lines = 100;
  // Preview stacks assembled from large datapacks and map PNG exports are
  // sent as one body; the page knows the same limit and refuses larger ones
  // itself. Chunked framing counts against it too.
  std::size_t max_body_bytes = kBridgeMaxBodyBytes;
  // All bodies held at once, from the head of each (the stated length, or a
  // chunked body's buffer as it grows) until its request ends; a body that
  // would pass it is refused 503. A body is held whole until its command
  // ends, and the command makes more of it (a preview stack parsed as JSON
  // takes several times its bytes): twice the largest body lets the largest
  // go through beside another as large (a stack saved while a map PNG is
  // exported), and keeps what any number of clients send at 512 MiB together.
  std::size_t max_bodies_bytes = 2 * kBridgeMaxBodyBytes;
  // From the moment a connection waits for a request (a new connection or a
  // kept-alive one after its last reply) until its head is complete.
  std::chrono::milliseconds head_time{10'000};
  // From a complete head until the body is in: this, plus the body's
  // stated length (a chunked body: the most it may be) at the rate below.
  std::chrono::milliseconds body_time{60'000};
  // The slowest a body may arrive on average; a trickling body is dropped.
  std::size_t min_body_bytes_per_second = 1u << 20;
  // A connection that moves no byte either way for this long is closed by
  // the HTTP library (a reply its client does not read, say); whole seconds.
  std::chrono::seconds idle_time{10};
  // Connections waiting for their head; a new one beyond this drops the
  // one that has waited longest.
  std::size_t max_waiting_connections = 256;
  // Not a limit on the client: an event stream with nothing to send gets a
  // comment line this often, by which a page that went away without closing
  // its connection is noticed.
  std::chrono::milliseconds event_keep_alive{15'000};
};

}  // namespace vrl::shell

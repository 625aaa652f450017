#include "platform/shell/connection_watch.h"

#include <linux/tcp.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <compare>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/shell/reply_headers.h"

namespace vrl::shell {

namespace {

// A refusal written to the socket here, with the headers of every other answer.
std::string refusal(std::string_view status_line, std::string_view text) {
  std::string reply(status_line);
  reply += "\r\nConnection: close\r\nContent-Type: text/plain; charset=utf-8\r\n";
  for (const ReplyHeader& header : kSecurityHeaders) {
    reply.append(header.name).append(": ").append(header.value).append("\r\n");
  }
  reply.append("Content-Length: ").append(std::to_string(text.size())).append("\r\n\r\n").append(text);
  return reply;
}

// The connection's state alone, which the library keeps until it reports the
// connection closed; no head memory is read. False for a closed connection.
bool head_is_whole(MHD_Connection* connection) {
  return MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE) != nullptr;
}

// What a connection's peer has left untaken of the bytes sent to it: how
// long the system has been unable to send it any more (its window is shut
// while it does not read), and how many bytes wait. Nothing when none wait:
// the connection waits for its peer, or for an answer of the bridge's.
struct Untaken {
  std::uint32_t for_ms = 0;
  std::uint32_t bytes = 0;
  auto operator<=>(const Untaken&) const = default;
};

std::optional<Untaken> untaken(int fd) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
      size < offsetof(tcp_info, tcpi_notsent_bytes) + sizeof info.tcpi_notsent_bytes) {
    return std::nullopt;
  }
  if (info.tcpi_notsent_bytes == 0 && info.tcpi_unacked == 0) return std::nullopt;
  return Untaken{info.tcpi_last_data_sent, info.tcpi_notsent_bytes};
}

}  // namespace

void ConnectionWatch::started(MHD_Connection* connection, int fd) {
  const auto now = Clock::now();
  watches_[connection] = Watch{fd, Phase::head, now, now + limits_.head_time};
  std::size_t open = 0;
  std::size_t waiting = 0;
  Watch* oldest = nullptr;
  for (auto& [_, watch] : watches_) {
    if (watch.phase == Phase::closing) continue;
    ++open;
    if (watch.phase != Phase::head) continue;
    ++waiting;
    if (oldest == nullptr || watch.since < oldest->since) oldest = &watch;
  }
  if (waiting > std::max<std::size_t>(limits_.max_waiting_connections, 1)) {
    close_soon(*oldest);
    --open;
  }
  if (open > places_) make_room();
}

// Chosen from the system's records of the sockets, never the library's
// (every watched connection's socket is open until the library reports it
// closed), among the connections whose requests did not carry the token.
// Room is made for several newcomers at once, so a crowd that keeps coming
// back costs one look at every connection per several of its own.
void ConnectionWatch::make_room() {
  std::vector<std::pair<Untaken, Watch*>> stalled;
  for (auto& [_, watch] : watches_) {
    if (watch.phase == Phase::closing || watch.token) continue;
    if (const auto left = untaken(watch.fd)) stalled.emplace_back(*left, &watch);
  }
  // With none to choose, the library takes no newcomer until one closes.
  const std::size_t count = std::min(stalled.size(), std::max<std::size_t>(places_ / 8, 1));
  std::partial_sort(stalled.begin(), stalled.begin() + static_cast<std::ptrdiff_t>(count), stalled.end(),
                    [](const auto& a, const auto& b) { return a.first > b.first; });
  // Reset rather than closed in order: the bytes their peers never took are
  // let go at once instead of being kept for them.
  const linger reset{1, 0};
  for (std::size_t i = 0; i < count; ++i) {
    ::setsockopt(stalled[i].second->fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close_soon(*stalled[i].second);
  }
}

void ConnectionWatch::waiting_for_head(MHD_Connection* connection) {
  enter(connection, Phase::head, limits_.head_time);
}

// A body's time: the fixed allowance, plus its length at the slowest rate a
// page sends. A trickling body runs out of it.
void ConnectionWatch::reading_body(MHD_Connection* connection, std::uint64_t length) {
  const std::chrono::duration<double> at_slowest_rate(
      static_cast<double>(length) / static_cast<double>(std::max<std::size_t>(limits_.min_body_bytes_per_second, 1)));
  enter(connection, Phase::body, limits_.body_time + std::chrono::duration_cast<Clock::duration>(at_slowest_rate));
}

void ConnectionWatch::busy(MHD_Connection* connection) { enter(connection, Phase::busy, {}); }

void ConnectionWatch::request_began(MHD_Connection* connection) {
  enter(connection, Phase::busy, {});
  if (auto it = watches_.find(connection); it != watches_.end()) it->second.token = false;
}

void ConnectionWatch::carries_token(MHD_Connection* connection) {
  auto it = watches_.find(connection);
  if (it != watches_.end()) it->second.token = true;
}

void ConnectionWatch::drop_waiting() {
  for (auto& [_, watch] : watches_) {
    if (watch.phase == Phase::head) close_soon(watch);
  }
}

void ConnectionWatch::enforce() {
  const auto now = Clock::now();
  for (auto& [_, watch] : watches_) {
    if ((watch.phase == Phase::head || watch.phase == Phase::body) && now >= watch.deadline) close_soon(watch);
  }
}

void ConnectionWatch::refuse_unreadable_lengths() {
  for (auto& [connection, watch] : watches_) {
    // A whole head still waiting here is the one the library is parsing as
    // it logs, its memory held: the library parses a head within the call
    // that completes it and logs before each refusal of its own, and every
    // head it does not refuse goes on to the bridge, which takes it out of
    // this phase. So each is read here once, before the library can let go
    // of it (a refusal of its own drops the bytes the head's values are in).
    if (watch.phase != Phase::head || !head_is_whole(connection)) continue;
    watch.phase = Phase::busy;
    // Chunks frame the body then, and the library reads no length.
    if (MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Transfer-Encoding") != nullptr) continue;
    const char* stated = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length");
    if (stated == nullptr) continue;
    auto length = read_body_length(stated);
    if (length) continue;
    const std::string reply = length.error() == BodyLengthFault::too_large
                                  ? refusal("HTTP/1.1 413 Content Too Large", "Body too large")
                                  : refusal("HTTP/1.1 400 Bad Request", "Unreadable body length");
    [[maybe_unused]] auto n = ::send(watch.fd, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    close_soon(watch);
  }
}

std::optional<ConnectionWatch::Clock::time_point> ConnectionWatch::next_deadline() const {
  std::optional<Clock::time_point> next;
  for (const auto& [_, watch] : watches_) {
    if (watch.phase != Phase::head && watch.phase != Phase::body) continue;
    if (!next || watch.deadline < *next) next = watch.deadline;
  }
  return next;
}

void ConnectionWatch::enter(MHD_Connection* connection, Phase phase, Clock::duration allowed) {
  auto it = watches_.find(connection);
  if (it == watches_.end() || it->second.phase == Phase::closing) return;
  const auto now = Clock::now();
  it->second = Watch{it->second.fd, phase, now, now + allowed, it->second.token};
}

void ConnectionWatch::close_soon(Watch& watch) {
  ::shutdown(watch.fd, SHUT_RDWR);  // the library reads the end and closes the connection
  watch.phase = Phase::closing;
}

}  // namespace vrl::shell

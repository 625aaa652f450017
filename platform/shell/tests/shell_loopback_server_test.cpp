#include "platform/shell/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/json_io.h"
#include "platform/test_support/hang_guard.h"
#include "platform/test_support/thread_state.h"

namespace vrl::shell {
namespace {

using namespace std::chrono_literals;
using vrl::testing::kHangGuard;
using vrl::testing::wait_until;

// The page's largest file: four times over, more than a connection's
// buffers take in, so a client that asks so and never reads keeps its
// answer waiting.
std::string_view large_script() {
  static const std::string script(2u << 20, 'x');
  return script;
}

// A command's answer past what a connection's buffers hold, in a pattern
// that a lost or repeated piece of the stream breaks.
std::string_view large_answer() {
  static const std::string answer = [] {
    std::string bytes(1200u << 10, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
    return bytes;
  }();
  return answer;
}

// The start of that pattern, an answer the bridge's socket buffer takes in
// whole: the library hands it over at once, and what a client that does not
// read leaves of it waits in the socket.
std::string_view buffered_answer() { return large_answer().substr(0, 256u << 10); }

struct Fixture {
  EventHub events;
  std::atomic<int> invoked{0};
  // Commands named "hold" wait for release_held(), their bodies held meanwhile;
  // "large" answers large_answer(), "buffered" buffered_answer().
  std::mutex held_mutex;
  std::condition_variable held_released;
  bool released = false;
  std::unique_ptr<LoopbackServer> server;
  std::string token = std::string(64, 'a');

  explicit Fixture(RequestLimits limits = {}) {
    BridgeRoutes routes{
        [this](const std::string& command, const std::string& body) {
          ++invoked;
          if (command == "hold") {
            std::unique_lock lock(held_mutex);
            held_released.wait(lock, [this] { return released; });
          }
          if (command == "large") return BridgeReply{200, "text/plain", std::string(large_answer())};
          if (command == "buffered") return BridgeReply{200, "text/plain", std::string(buffered_answer())};
          return BridgeReply{200, "application/json", "{\"command\":\"" + command + "\",\"body\":" + body + "}"};
        },
        [](std::string_view path) -> std::optional<PageAsset> {
          if (path == "index.html") return PageAsset{"text/html; charset=utf-8", "<p>page</p>"};
          if (path == "large.js") return PageAsset{"text/javascript", large_script()};
          return std::nullopt;
        }};
    auto bound = LoopbackServer::bind(std::move(routes), events, token, 0, limits);
    EXPECT_TRUE(bound) << bound.error();
    server = std::move(*bound);
    server->start();
  }
  ~Fixture() { release_held(); }

  void release_held() {
    {
      std::lock_guard lock(held_mutex);
      released = true;
    }
    held_released.notify_all();
  }

  // Waits for its replies however long a busy machine makes them take.
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", server->port());
    c.set_connection_timeout(kHangGuard);
    c.set_read_timeout(kHangGuard);
    c.set_write_timeout(kHangGuard);
    return c;
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(server->port()); }

  bool command_answers() const {
    auto res = client().Post("/invoke/ping", {{"X-VRL-Token", token}}, "1", "application/json");
    return res && res->status == 200;
  }
};

// A client that writes what it likes, as slowly as it likes.
class RawClient {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // `receive_buffer`, when given, bounds what the system takes in for the
  // client before it reads (and so the window it offers the server).
  explicit RawClient(int port, std::optional<int> receive_buffer = std::nullopt)
      : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (receive_buffer) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &*receive_buffer, sizeof *receive_buffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    // Sends and reads give up only at the guard against a hang.
    timeval guard{static_cast<time_t>(kHangGuard.count()), 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &guard, sizeof guard);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  // Sends no more, as a client that goes away does (its end of the
  // connection shut), and still reads what comes.
  void stop_sending() const { ::shutdown(fd_, SHUT_WR); }
  // False once the server has closed or stopped reading.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Everything until the server closes, or `deadline` passes.
  std::string receive_all(Deadline deadline = vrl::testing::hang_deadline()) {
    return receive_until([](const std::string&) { return false; }, deadline);
  }
  // Everything until `enough` holds for what arrived, the server closes, or
  // `deadline` passes.
  template <class Enough>
  std::string receive_until(Enough enough, Deadline deadline = vrl::testing::hang_deadline()) {
    std::string all;
    char buffer[4096];
    while (!enough(all) && readable_by(deadline)) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return all;
      all.append(buffer, static_cast<std::size_t>(n));
    }
    return all;
  }
  // True when the server has closed the connection by now (without waiting;
  // what it sent before is read and dropped).
  bool closed_now() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) continue;
      return n == 0 || errno == ECONNRESET;
    }
  }
  // True when the server has shut or reset the connection by now (nothing
  // is read).
  bool shut_by_server_now() const {
    pollfd polled{fd_, POLLRDHUP, 0};
    return ::poll(&polled, 1, 0) == 1;
  }
  // Whether the server closes the connection by the guard against a hang;
  // what it sends meanwhile (keep-alive comments, say) is read and dropped.
  ::testing::AssertionResult closed_by_server() {
    char buffer[4096];
    const Deadline deadline = vrl::testing::hang_deadline();
    while (readable_by(deadline)) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n == 0 || (n < 0 && errno == ECONNRESET)) return ::testing::AssertionSuccess();
      if (n < 0) return ::testing::AssertionFailure() << "reading failed: " << std::strerror(errno);
    }
    return vrl::testing::gave_up_waiting_for("the server to close the connection");
  }

 private:
  // Whether something can be read (or the connection has ended) by `deadline`.
  bool readable_by(Deadline deadline) const {
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Deadline::clock::now()).count();
      pollfd polled{fd_, POLLIN, 0};
      const int n = ::poll(&polled, 1, static_cast<int>(std::clamp<long long>(left, 0, INT_MAX)));
      if (n > 0) return true;
      if (n == 0 || errno != EINTR) return false;
    }
  }

  int fd_;
  bool connected_ = false;
};

std::string head_lines(std::size_t count) {
  std::string lines;
  for (std::size_t i = 0; i < count; ++i) lines += "X-Line-" + std::to_string(i) + ": 1\r\n";
  return lines;
}

TEST(LoopbackServer, PrintsItsAddressWithTheToken) {
  Fixture f;
  EXPECT_EQ(f.server->page_address(), "http://127.0.0.1:" + std::to_string(f.server->port()) + "/#token=" + f.token);
}

TEST(LoopbackServer, RefusedCommandsAnswer403Or401ForTheTokenAndRunNothing) {
  Fixture f;
  const std::string port = std::to_string(f.server->port());
  struct Case {
    const char* what;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"no token", {}, 401},
      {"wrong token", {{"X-VRL-Token", std::string(64, 'b')}}, 401},
      {"foreign origin", {{"X-VRL-Token", f.token}, {"Origin", "http://evil.example"}}, 403},
      {"foreign host", {{"X-VRL-Token", f.token}, {"Host", "evil.example:" + port}}, 403},
      {"other port in origin", {{"X-VRL-Token", f.token}, {"Origin", "http://127.0.0.1:1"}}, 403},
      {"own origin", {{"X-VRL-Token", f.token}, {"Origin", "http://localhost:" + port}}, 200},
      {"localhost host", {{"X-VRL-Token", f.token}, {"Host", "localhost:" + port}}, 200},
  };
  int expected_runs = 0;
  for (const auto& c : cases) {
    auto client = f.client();
    auto res = client.Post("/invoke/load_vrl_settings", c.headers, "{\"x\":1}", "application/json");
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what;
    if (c.status == 200) {
      ++expected_runs;
      EXPECT_EQ(res->body, "{\"command\":\"load_vrl_settings\",\"body\":{\"x\":1}}");
    } else {
      EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8");
      EXPECT_EQ(res->body.find(f.token), std::string::npos);
    }
    EXPECT_EQ(f.invoked, expected_runs) << c.what;
  }
}

TEST(LoopbackServer, ServesThePageWithoutTokenButOnlyToItsOwnHost) {
  Fixture f;
  auto client = f.client();
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "<p>page</p>");
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(client.Get("/index.html")->body, "<p>page</p>");
  EXPECT_EQ(client.Get("/missing.js")->status, 404);
  EXPECT_EQ(client.Get("/", {{"Host", "evil.example"}})->status, 403);
}

TEST(LoopbackServer, EventStreamNeedsTheTokenAndCarriesPublishedEvents) {
  Fixture f;
  auto denied = f.client().Get("/events?token=wrong");
  ASSERT_TRUE(denied);
  EXPECT_EQ(denied->status, 401);
  // A page names its stream with letters, digits and hyphens only.
  auto misnamed = f.client().Get("/events?token=" + f.token + "&page=a%2Fb");
  ASSERT_TRUE(misnamed);
  EXPECT_EQ(misnamed->status, 400);

  std::string received;
  std::atomic<bool> headers_seen{false};
  std::thread reader([&] {
    auto client = f.client();
    // Browsers offer compression; a compressed stream would hold events back.
    client.Get(
        "/events?token=" + f.token, {{"Accept-Encoding", "gzip, deflate, br"}},
        [&](const httplib::Response& response) {
          EXPECT_EQ(response.status, 200);
          EXPECT_EQ(response.get_header_value("Content-Type"), "text/event-stream");
          headers_seen = true;
          return true;
        },
        [&](const char* data, std::size_t size) {
          received.append(data, size);
          return received.find("\n\n") == std::string::npos;  // stop after one event
        });
  });
  ASSERT_TRUE(wait_until("the event stream's head", [&] { return headers_seen.load(); }));
  f.events.publish("vrl-control-request", json::Json{{"requestId", "r1"}});
  reader.join();
  EXPECT_EQ(received, "event: vrl-control-request\ndata: {\"requestId\":\"r1\"}\n\n");
}

// An event stream's text apart: its events in order, and how many comments
// (keep-alive lines) came between them.
struct StreamText {
  std::string events;
  int comments = 0;
};
StreamText split_stream(const std::string& received) {
  StreamText text;
  for (std::size_t at = 0; at < received.size();) {
    const std::size_t end = received.find("\n\n", at);
    if (end == std::string::npos) break;
    if (received[at] == ':') {
      ++text.comments;
    } else {
      text.events += received.substr(at, end + 2 - at);
    }
    at = end + 2;
  }
  return text;
}

std::string events_request(const Fixture& f, const std::string& page) {
  return "GET /events?token=" + f.token + "&page=" + page + " HTTP/1.1\r\nHost: " + f.host() + "\r\n\r\n";
}

TEST(LoopbackServer, StopEndsOpenEventStreamsAfterTheirQueuedEvents) {
  Fixture f;
  std::string received;
  std::atomic<bool> headers_seen{false};
  std::thread reader([&] {
    auto client = f.client();
    client.Get(
        "/events?token=" + f.token, httplib::Headers{},
        [&](const httplib::Response&) {
          headers_seen = true;
          return true;
        },
        [&](const char* data, std::size_t size) {
          received.append(data, size);
          return true;
        });
  });
  ASSERT_TRUE(wait_until("the event stream's head", [&] { return headers_seen.load(); }));
  // Published as the program ends, as an update's last message is.
  std::string expected;
  for (const char* id : {"r1", "r2", "r3"}) {
    f.events.publish("vrl-update-progress", json::Json{{"id", id}});
    expected += format_event_block("vrl-update-progress", json::Json{{"id", id}});
  }
  f.server->stop();
  EXPECT_TRUE(f.server->wait_for_event_streams(kHangGuard));
  reader.join();
  // Keep-alive comments may come between, never instead.
  EXPECT_EQ(split_stream(received).events, expected);
}

// An open page's stream with nothing to send waits beside the bridge's loop,
// not on one of its request threads: commands answer beside more streams
// than there are threads (no keep-alive comment comes meanwhile, which is
// when a waiting thread would be let go), right after those streams' clients
// go, and the streams are let go as soon as their clients hang up.
TEST(LoopbackServer, EventStreamsWithNothingToSendHoldNoRequestThread) {
  RequestLimits limits;
  limits.event_keep_alive = 3 * kHangGuard;
  Fixture f(limits);
  constexpr int kStreams = 40;  // the bridge has 24 request threads
  std::vector<std::unique_ptr<RawClient>> streams;
  for (int i = 0; i < kStreams; ++i) {
    auto& stream = streams.emplace_back(std::make_unique<RawClient>(f.server->port()));
    ASSERT_TRUE(stream->send(events_request(f, "page-" + std::to_string(i))));
    const std::string head =
        stream->receive_until([](const std::string& got) { return got.find("\r\n\r\n") != std::string::npos; });
    ASSERT_TRUE(head.starts_with("HTTP/1.1 200 ")) << head;
  }
  EXPECT_TRUE(f.command_answers());
  for (auto& stream : streams) stream->stop_sending();
  EXPECT_TRUE(f.command_answers());
  // Each stream ends, and the connection closes, without an event or a
  // keep-alive comment to write.
  for (auto& stream : streams) EXPECT_TRUE(stream->closed_by_server());
  for (int i = 0; i < kStreams; ++i) {
    EXPECT_FALSE(f.events.publish_to("page-" + std::to_string(i), "vrl-control-request", json::Json{{"n", i}}));
  }
  EXPECT_TRUE(f.command_answers());
  EXPECT_EQ(f.invoked, 3);
}

// Streams that wait beside the loop still get every event, in order, and
// their keep-alive comments, each stream of more than there are threads.
TEST(LoopbackServer, EveryOpenStreamGetsEveryEventInOrderAndItsKeepAliveComments) {
  RequestLimits limits;
  limits.event_keep_alive = std::chrono::milliseconds(20);
  Fixture f(limits);
  constexpr int kStreams = 30;
  std::string expected;
  for (int n = 1; n <= 3; ++n) expected += format_event_block("vrl-update-progress", json::Json{{"n", n}});
  std::atomic<int> heads{0};
  std::vector<std::string> received(kStreams);
  std::vector<std::thread> readers;
  for (int i = 0; i < kStreams; ++i) {
    readers.emplace_back([&, i] {
      f.client().Get(
          "/events?token=" + f.token, httplib::Headers{},
          [&](const httplib::Response&) {
            ++heads;
            return true;
          },
          [&](const char* data, std::size_t size) {
            received[static_cast<std::size_t>(i)].append(data, size);
            const StreamText text = split_stream(received[static_cast<std::size_t>(i)]);
            return text.events.size() < expected.size() || text.comments == 0;
          });
    });
  }
  EXPECT_TRUE(wait_until("every stream's head", [&] { return heads == kStreams; }));
  for (int n = 1; n <= 3; ++n) f.events.publish("vrl-update-progress", json::Json{{"n", n}});
  for (auto& reader : readers) reader.join();
  for (const std::string& text : received) {
    EXPECT_EQ(split_stream(text).events, expected);
    EXPECT_GT(split_stream(text).comments, 0);
  }
}

// The payload of the whole chunks that begin `framed`, a body in chunked
// transfer coding.
std::string chunked_payload(std::string_view framed) {
  std::string payload;
  for (;;) {
    const std::size_t line_end = framed.find("\r\n");
    if (line_end == std::string_view::npos) return payload;
    std::size_t size = 0;
    if (std::from_chars(framed.data(), framed.data() + line_end, size, 16).ec != std::errc{} || size == 0) {
      return payload;
    }
    if (framed.size() < line_end + 2 + size + 2) return payload;
    payload.append(framed.substr(line_end + 2, size));
    framed.remove_prefix(line_end + 2 + size + 2);
  }
}

// What of an event stream's events has come whole in its reply so far.
std::string stream_body(const std::string& reply) {
  const std::size_t head_end = reply.find("\r\n\r\n");
  if (head_end == std::string::npos) return {};
  return chunked_payload(std::string_view(reply).substr(head_end + 4));
}

// What a client that keeps its connection alive reads of one answer: the
// head, then as many bytes as the head's Content-Length gives (fewer when
// the connection is cut).
std::string read_one_answer(RawClient& client, std::string reply) {
  const auto whole = [](const std::string& got) {
    const std::size_t head_end = got.find("\r\n\r\n");
    if (head_end == std::string::npos) return false;
    const std::size_t at = got.find("Content-Length: ");
    if (at == std::string::npos || at > head_end) return false;
    const std::size_t length = std::stoul(got.substr(at + 16, got.find("\r\n", at) - at - 16));
    return got.size() >= head_end + 4 + length;
  };
  if (whole(reply)) return reply;
  return reply + client.receive_until([&](const std::string& more) { return whole(reply + more); });
}

// A block published to a stream that waits beside the loop wakes the loop
// and goes out at once, not with the stream's next keep-alive comment, which
// is minutes away here: a waiting stream's first block, and one published
// while another stream's large block is being written to a client that
// reads nothing for now. It is published once the loop sleeps with nothing
// else due for longer than the check waits, so that only the wake-up can
// get it out in time.
TEST(LoopbackServer, ABlockPublishedToAWaitingStreamGoesOutAtOnce) {
  // Far more than a busy machine takes, far less than anything else the loop waits for.
  constexpr auto kAtOnce = 5s;
  constexpr auto kLong = 10min;
  RequestLimits limits;
  limits.event_keep_alive = kLong;
  // Nor does a connection's deadline come round before the check: the
  // command's stays open waiting for its next head, and a stream being
  // written to a client that does not read moves no byte.
  limits.idle_time = kLong;
  limits.head_time = kLong;
  const auto head_read = [](const std::string& got) { return got.find("\r\n\r\n") != std::string::npos; };
  struct Case {
    const char* what;
    bool beside_a_stream_being_written;
  };
  for (const Case& c : {Case{"a waiting stream's first block", false}, Case{"beside a stream being written", true}}) {
    SCOPED_TRACE(c.what);
    Fixture f(limits);
    std::optional<RawClient> written;
    std::string written_reply;
    if (c.beside_a_stream_being_written) {
      written.emplace(f.server->port(), 4096);
      ASSERT_TRUE(written->send(events_request(f, "written")));
      written_reply = written->receive_until(head_read);
      ASSERT_TRUE(head_read(written_reply));
      ASSERT_TRUE(f.events.publish_to("written", "vrl-update-progress", json::Json{{"text", large_answer()}}));
      // The loop's next turn starts the block: a command's round trip brings
      // one about, so this does not hang on the wake-up checked below.
      ASSERT_TRUE(f.command_answers());
      // Its first bytes are here; the rest cannot all follow until the client reads.
      const auto begun = [&](const std::string& got) {
        return (written_reply + got).find("event: vrl-update-progress\n") != std::string::npos;
      };
      written_reply += written->receive_until(begun);
      ASSERT_TRUE(begun("")) << "its block never began";
    }
    RawClient waiting(f.server->port());
    ASSERT_TRUE(waiting.send(events_request(f, "waiting")));
    std::string waiting_reply = waiting.receive_until(head_read);
    ASSERT_TRUE(head_read(waiting_reply));
    // A command's round trip: the loop has taken further turns since the
    // stream found nothing to send and went to wait. Its connection stays
    // open until the check, as a closing one would give the loop another turn.
    RawClient commands(f.server->port());
    ASSERT_TRUE(commands.send("POST /invoke/ping HTTP/1.1\r\nHost: " + f.host() + "\r\nX-VRL-Token: " + f.token +
                              "\r\nContent-Length: 1\r\n\r\n1"));
    const std::string answer = read_one_answer(commands, "");
    ASSERT_TRUE(answer.starts_with("HTTP/1.1 200 ")) << answer.substr(0, 40);
    // Named by now, as it has answered. Asleep in poll(2), and not by itself
    // awake again within the window (a negative time-out is none).
    const auto loop = vrl::testing::thread_named("vrl-http-listen");
    ASSERT_TRUE(loop) << "no thread of the bridge's loop";
    const std::string asleep = "the bridge's loop to sleep in poll(2) for longer than " +
                               std::to_string(kAtOnce.count()) + " s, as /proc/self/task/*/syscall tells";
    ASSERT_TRUE(vrl::testing::wait_until_asleep(*loop, asleep, [&](const vrl::testing::ThreadCall& call) {
      const int timeout_ms = static_cast<int>(call.arguments[2]);
      return call.number == SYS_poll && (timeout_ms < 0 || timeout_ms > std::chrono::milliseconds(kAtOnce).count());
    }));
    const std::string block = format_event_block("vrl-control-request", json::Json{{"requestId", "r1"}});
    const auto published = std::chrono::steady_clock::now();
    ASSERT_TRUE(f.events.publish_to("waiting", "vrl-control-request", json::Json{{"requestId", "r1"}}));
    waiting_reply += waiting.receive_until(
        [&](const std::string& got) { return stream_body(waiting_reply + got) == block; }, published + kAtOnce);
    EXPECT_EQ(stream_body(waiting_reply), block) << "not within " << kAtOnce.count() << " s of its publishing";
    if (written) {
      // The other stream's block still arrives whole once its client reads.
      const std::string large_block = format_event_block("vrl-update-progress", json::Json{{"text", large_answer()}});
      written_reply += written->receive_until([&](const std::string& got) {
        return written_reply.size() + got.size() >= large_block.size() &&
               stream_body(written_reply + got).size() >= large_block.size();
      });
      const std::string body = stream_body(written_reply);
      EXPECT_TRUE(body == large_block) << "the large block came as " << body.size() << " of its " << large_block.size()
                                       << " bytes";
    }
  }
}

TEST(LoopbackServer, RepliesForbidSniffingFramingForeignScriptsAndCachingCommands) {
  Fixture f;
  auto client = f.client();
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(page->get_header_value("Content-Security-Policy"), "script-src 'self'; frame-ancestors 'none'");
  auto command = client.Post("/invoke/ping", {{"X-VRL-Token", f.token}}, "1", "application/json");
  ASSERT_TRUE(command);
  EXPECT_EQ(command->get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(command->get_header_value("X-Content-Type-Options"), "nosniff");
}

// The value of one header in a raw reply's head, or "(none)".
std::string header_in(const std::string& reply, const std::string& name) {
  const std::string head = reply.substr(0, reply.find("\r\n\r\n") + 2);
  const std::size_t at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "(none)";
  const std::size_t begin = at + 4 + name.size();
  return head.substr(begin, head.find("\r\n", begin) - begin);
}

// Refusals too, whether the request handler or the connection watch writes them.
TEST(LoopbackServer, RefusalsForbidSniffingAndForeignScriptsToo) {
  RequestLimits limits;
  limits.max_head_lines = 20;
  limits.max_body_bytes = 64 * 1024;
  Fixture f(limits);
  const std::string head = "POST /invoke/ping HTTP/1.1\r\nHost: " + f.host() + "\r\nX-VRL-Token: " + f.token + "\r\n";
  struct Case {
    const char* what;
    std::string request;
    std::string_view status;
  } cases[] = {
      {"no token", "POST /invoke/ping HTTP/1.1\r\nHost: " + f.host() + "\r\nContent-Length: 1\r\n\r\n1",
       "HTTP/1.1 401 "},
      {"foreign origin", head + "Origin: http://evil.example\r\nContent-Length: 1\r\n\r\n1", "HTTP/1.1 403 "},
      {"no such file", "GET /missing.js HTTP/1.1\r\nHost: " + f.host() + "\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 404 "},
      {"too many lines", head + head_lines(18) + "\r\n", "HTTP/1.1 431 "},
      {"ambiguous framing", head + "Content-Length: 1\r\nContent-Length: 2\r\n\r\n", "HTTP/1.1 400 "},
      {"a stated length past the limit", head + "Content-Length: 65537\r\n\r\n", "HTTP/1.1 413 "},
      {"chunks past the limit",
       head + "Transfer-Encoding: chunked\r\n\r\n10001\r\n" + std::string(0x10001, '1') + "\r\n0\r\n\r\n",
       "HTTP/1.1 413 "},
      {"a length that is no number", head + "Content-Length: -1\r\n\r\n", "HTTP/1.1 400 "},
      {"a length past 2^64 - 1", head + "Content-Length: 18446744073709551618\r\n\r\n", "HTTP/1.1 413 "},
  };
  for (const auto& c : cases) {
    RawClient raw(f.server->port());
    ASSERT_TRUE(raw.send(c.request)) << c.what;
    const std::string reply = raw.receive_all();
    ASSERT_TRUE(reply.starts_with(c.status)) << c.what << ": " << reply.substr(0, 40);
    EXPECT_EQ(header_in(reply, "X-Content-Type-Options"), "nosniff") << c.what;
    EXPECT_EQ(header_in(reply, "Content-Security-Policy"), "script-src 'self'; frame-ancestors 'none'") << c.what;
  }
  EXPECT_EQ(f.invoked, 0);
}

TEST(LoopbackServer, AHeaderSentTwiceIsRefused) {
  Fixture f;
  const std::string own_origin = "http://127.0.0.1:" + std::to_string(f.server->port());
  struct Case {
    const char* what;
    httplib::Headers headers;
  } cases[] = {
      {"host twice", {{"X-VRL-Token", f.token}, {"Host", f.host()}, {"Host", f.host()}}},
      {"host twice, second foreign", {{"X-VRL-Token", f.token}, {"Host", f.host()}, {"Host", "evil.example"}}},
      {"origin twice", {{"X-VRL-Token", f.token}, {"Origin", own_origin}, {"Origin", "http://evil.example"}}},
      {"token twice", {{"X-VRL-Token", f.token}, {"X-VRL-Token", f.token}}},
  };
  for (const auto& c : cases) {
    auto res = f.client().Post("/invoke/ping", c.headers, "1", "application/json");
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, 403) << c.what;
  }
  // The library drops a repeated identical pair itself; a differing one is refused.
  auto events = f.client().Get("/events?token=" + f.token + "&token=other");
  ASSERT_TRUE(events);
  EXPECT_EQ(events->status, 403);
  EXPECT_EQ(f.invoked, 0);
}

TEST(LoopbackServer, AHeadPastItsLimitsIsAnswered431AndClosed) {
  RequestLimits limits;
  limits.max_head_lines = 20;
  limits.max_head_bytes = 4096;
  Fixture f(limits);
  const std::string start = "POST /invoke/ping HTTP/1.1\r\nHost: " + f.host() + "\r\n";
  struct Case {
    const char* what;
    std::string first, last;  // the last part alone breaks the limit (lines count once the head is whole)
  } cases[] = {
      {"too many lines", start + head_lines(18), "X-One-Too-Many: 1\r\n\r\n"},
      {"too many bytes", start + "X-Big: " + std::string(4000, 'a'), std::string(200, 'a')},
  };
  for (const auto& c : cases) {
    RawClient raw(f.server->port());
    ASSERT_TRUE(raw.connected());
    ASSERT_TRUE(raw.send(c.first)) << c.what;
    std::this_thread::sleep_for(50ms);
    raw.send(c.last);
    EXPECT_TRUE(raw.receive_all().starts_with("HTTP/1.1 431 ")) << c.what;
  }
  EXPECT_EQ(f.invoked, 0);
  EXPECT_TRUE(f.command_answers());
}

// 30 clients that send a request head one line at a time, never idle long
// enough for the library's own idle limit.
class Dawdlers {
 public:
  explicit Dawdlers(int port) {
    for (int i = 0; i < 30; ++i) {
      clients_.push_back(std::make_unique<RawClient>(port));
      EXPECT_TRUE(clients_.back()->connected());
      EXPECT_TRUE(clients_.back()->send("POST /invoke/ping HTTP/1.1\r\n"));
    }
    dawdle_ = std::thread([this] {
      for (int line = 0; !done_; ++line) {
        for (auto& c : clients_) c->send("X-Slow-" + std::to_string(line) + ": 1\r\n");
        std::this_thread::sleep_for(100ms);
      }
    });
  }
  ~Dawdlers() {
    done_ = true;
    dawdle_.join();
  }
  // How many the server has closed so far.
  int closed() {
    int count = 0;
    for (auto& c : clients_) count += c->closed_now() ? 1 : 0;
    return count;
  }

 private:
  std::vector<std::unique_ptr<RawClient>> clients_;
  std::atomic<bool> done_{false};
  std::thread dawdle_;
};

TEST(LoopbackServer, DawdlingClientsHoldNoRequestThreadAndAreDropped) {
  {
    // While 30 dawdle (their head time never runs out here), commands are answered.
    RequestLimits limits;
    limits.head_time = kHangGuard;
    Fixture f(limits);
    Dawdlers slow(f.server->port());
    int answered = 0;
    for (int i = 0; i < 10; ++i) answered += f.command_answers() ? 1 : 0;
    EXPECT_EQ(answered, 10);
    EXPECT_EQ(f.invoked, 10);
    EXPECT_EQ(slow.closed(), 0);
  }
  {
    // Past their head time, they are dropped however busy they keep.
    RequestLimits limits;
    limits.head_time = 1500ms;
    Fixture f(limits);
    Dawdlers slow(f.server->port());
    EXPECT_TRUE(wait_until("the server to drop all 30", [&] { return slow.closed() == 30; }));
    EXPECT_EQ(f.invoked, 0);
  }
}

TEST(LoopbackServer, ABodyPastItsBudgetOrTimeIsDropped) {
  RequestLimits limits;
  limits.max_body_bytes = 256 * 1024;
  limits.body_time = 500ms;
  Fixture f(limits);
  const std::string head = "POST /invoke/ping HTTP/1.1\r\nHost: " + f.host() + "\r\nX-VRL-Token: " + f.token + "\r\n";

  {  // chunked, far past the budget
    RawClient raw(f.server->port());
    ASSERT_TRUE(raw.send(head + "Transfer-Encoding: chunked\r\n\r\n"));
    const std::string chunk = "10000\r\n" + std::string(0x10000, '1') + "\r\n";
    bool all_sent = true;
    for (int i = 0; i < 64 && all_sent; ++i) all_sent = raw.send(chunk);
    if (all_sent) raw.send("0\r\n\r\n");
    EXPECT_FALSE(raw.receive_all().starts_with("HTTP/1.1 200"));
  }
  {  // a stated length past the budget: refused, nothing reserved for it
    RawClient raw(f.server->port());
    ASSERT_TRUE(raw.send(head + "Content-Length: 999999999999\r\n\r\n1234"));
    EXPECT_FALSE(raw.receive_all().starts_with("HTTP/1.1 200"));
  }
  {  // a dawdling body: a byte now and then, so the library's idle limit never ends it, only its time
    RawClient raw(f.server->port());
    ASSERT_TRUE(raw.send(head + "Content-Length: 100000\r\n\r\n1234"));
    EXPECT_TRUE(wait_until("the server to drop the dawdling body", [&] {
      if (raw.closed_now()) return true;
      std::this_thread::sleep_for(100ms);
      raw.send("1");
      return false;
    }));
  }
  EXPECT_EQ(f.invoked, 0);
  {  // chunked within the budget still works
    RawClient raw(f.server->port());
    ASSERT_TRUE(raw.send(head + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n1\r\n7\r\n0\r\n\r\n"));
    EXPECT_TRUE(raw.receive_all().starts_with("HTTP/1.1 200"));
  }
  EXPECT_EQ(f.invoked, 1);
}

TEST(LoopbackServer, KeptAliveAndPipelinedRequestsAreAllAnswered) {
  Fixture f;
  const std::string request = "POST /invoke/ping HTTP/1.1\r\nHost: " + f.host() + "\r\nX-VRL-Token: " + f.token +
                              "\r\nContent-Length: 1\r\n\r\n1";
  RawClient raw(f.server->port());
  ASSERT_TRUE(raw.send(request + request));
  // The third on the same connection once the first two are answered.
  const auto count_of = [](const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
  };
  const std::string body = "{\"command\":\"ping\",\"body\":1}";
  std::string replies = raw.receive_until([&](const std::string& got) { return count_of(got, body) == 2; });
  ASSERT_TRUE(raw.send("POST /invoke/ping HTTP/1.1\r\nHost: " + f.host() + "\r\nX-VRL-Token: " + f.token +
                       "\r\nContent-Length: 1\r\nConnection: close\r\n\r\n1"));
  replies += raw.receive_all();
  std::size_t count = 0;
  for (std::size_t at = replies.find("HTTP/1.1 200"); at != std::string::npos;
       at = replies.find("HTTP/1.1 200", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(f.invoked, 3);
}

// A body the bridge would not use is refused from its head alone: the client
// has sent no byte of it, yet gets its answer and a closed connection.
TEST(LoopbackServer, ABodyItWouldNotUseIsRefusedFromItsHead) {
  Fixture f;
  const std::string port = std::to_string(f.server->port());
  struct Case {
    const char* what;
    std::string request_line, headers;
    std::string_view status;
  } cases[] = {
      {"no token", "POST /invoke/ping", "", "HTTP/1.1 401 "},
      {"wrong token", "POST /invoke/ping", "X-VRL-Token: " + std::string(64, 'b') + "\r\n", "HTTP/1.1 401 "},
      {"foreign origin", "POST /invoke/ping", "X-VRL-Token: " + f.token + "\r\nOrigin: http://evil.example\r\n",
       "HTTP/1.1 403 "},
      {"the page's path", "POST /", "", "HTTP/1.1 404 "},
      {"the event stream's path", "POST /events?token=" + f.token, "", "HTTP/1.1 404 "},
      {"a page file with a body", "GET /index.html", "", "HTTP/1.1 404 "},
  };
  for (const auto& c : cases) {
    RawClient raw(f.server->port());
    ASSERT_TRUE(raw.send(c.request_line + " HTTP/1.1\r\nHost: " + f.host() + "\r\n" + c.headers +
                         "Content-Length: 200000000\r\n\r\n"))
        << c.what;
    const std::string reply = raw.receive_all();
    EXPECT_TRUE(reply.starts_with(c.status)) << c.what << ": " << reply.substr(0, 40);
    EXPECT_TRUE(raw.closed_by_server()) << c.what;
  }
  EXPECT_EQ(f.invoked, 0);
  EXPECT_TRUE(f.command_answers());
}

// Framing that two readers could take two ways is answered 400 before any
// body is read, and runs nothing.
TEST(LoopbackServer, AmbiguousBodyFramingIsAnswered400) {
  Fixture f;
  struct Case {
    const char* what;
    std::string framing;
  } cases[] = {
      {"two lengths", "Content-Length: 1\r\nContent-Length: 2\r\n"},
      {"a length and chunks", "Content-Length: 1\r\nTransfer-Encoding: chunked\r\n"},
      {"a negative length", "Content-Length: -1\r\n"},
  };
  for (const auto& c : cases) {
    RawClient raw(f.server->port());
    ASSERT_TRUE(raw.send("POST /invoke/ping HTTP/1.1\r\nHost: " + f.host() + "\r\nX-VRL-Token: " + f.token + "\r\n" +
                         c.framing + "\r\n"))
        << c.what;
    const std::string reply = raw.receive_all();
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 400 ")) << c.what << ": " << reply.substr(0, 40);
  }
  EXPECT_EQ(f.invoked, 0);
}

// A Content-Length that is no number of bytes is answered once, and the
// connection closed: also when it comes on a kept-alive connection.
TEST(LoopbackServer, ABodyLengthThatIsNoNumberGetsOneAnswerAndTheConnectionCloses) {
  Fixture f;
  const std::string head = "POST /invoke/ping HTTP/1.1\r\nHost: " + f.host() + "\r\nX-VRL-Token: " + f.token + "\r\n";
  const std::string good = head + "Content-Length: 1\r\n\r\n1";
  const std::string headers =
      "Connection: close\r\nContent-Type: text/plain; charset=utf-8\r\nX-Content-Type-Options: nosniff\r\n"
      "Content-Security-Policy: script-src 'self'; frame-ancestors 'none'\r\n";
  const std::string unreadable =
      "HTTP/1.1 400 Bad Request\r\n" + headers + "Content-Length: 22\r\n\r\nUnreadable body length";
  const std::string too_large =
      "HTTP/1.1 413 Content Too Large\r\n" + headers + "Content-Length: 14\r\n\r\nBody too large";
  struct Case {
    const char* what;
    std::string before;  // requests answered first on the same connection
    std::string length;
    std::string answer;
  } cases[] = {
      {"negative", "", "-1", unreadable},      {"past 2^64 - 1", "", "18446744073709551618", too_large},
      {"hexadecimal", "", "0x10", unreadable}, {"signed", "", "+5", unreadable},
      {"empty", "", "", unreadable},           {"after a good request", good, "-1", unreadable},
  };
  for (const auto& c : cases) {
    RawClient raw(f.server->port());
    ASSERT_TRUE(raw.send(c.before + head + "Content-Length: " + c.length + "\r\n\r\n")) << c.what;
    std::string reply = raw.receive_all();
    if (!c.before.empty()) {
      ASSERT_TRUE(reply.starts_with("HTTP/1.1 200 ")) << c.what;
      reply.erase(0, reply.find("HTTP/1.1 ", 1));
    }
    EXPECT_EQ(reply, c.answer) << c.what;
    EXPECT_TRUE(raw.closed_by_server()) << c.what;
  }
  EXPECT_EQ(f.invoked, 1);
}

// The library decodes escapes in the path before the name is read: an
// escaped NUL stays as it came instead of cutting the name short.
TEST(LoopbackServer, AnEscapedNulInACommandPathIsPartOfTheName) {
  Fixture f;
  auto c = f.client();
  struct Case {
    const char* path;
    const char* command;
  } cases[] = {
      {"/invoke/ping%00", "ping%00"},
      {"/invoke/ping%00x", "ping%00x"},
      {"/invoke/pi%6Eg", "ping"},
  };
  for (const auto& k : cases) {
    auto res = c.Post(k.path, {{"X-VRL-Token", f.token}}, "1", "application/json");
    ASSERT_TRUE(res) << k.path;
    EXPECT_EQ(res->body, std::string(R"({"command":")") + k.command + R"(","body":1})") << k.path;
  }
}

// A client that connects and sends nothing is not handed to the bridge
// until it sends (or its head's time has passed), so however many connect
// so, none holds a place of those waiting for their head: a command whose
// client is slow to follow its connect is still answered.
TEST(LoopbackServer, SilentConnectionsPushOutNoCommandThatIsSlowToFollowItsConnect) {
  RequestLimits limits;
  limits.max_waiting_connections = 8;
  Fixture f(limits);
  RawClient slow(f.server->port());
  ASSERT_TRUE(slow.connected());
  std::vector<std::unique_ptr<RawClient>> silent;
  for (int i = 0; i < 64; ++i) {
    silent.push_back(std::make_unique<RawClient>(f.server->port()));
    ASSERT_TRUE(silent.back()->connected());
  }
  // Connected after all of them: once it is answered, the bridge has seen
  // every connection made before it that it was to see.
  ASSERT_TRUE(f.command_answers());
  ASSERT_TRUE(slow.send("POST /invoke/ping HTTP/1.1\r\nHost: " + f.host() + "\r\nX-VRL-Token: " + f.token +
                        "\r\nContent-Length: 1\r\nConnection: close\r\n\r\n1"));
  EXPECT_TRUE(slow.receive_all().starts_with("HTTP/1.1 200 "));
  EXPECT_EQ(f.invoked, 2);
}

TEST(LoopbackServer, AChunkedBodyPastTheLimitIsAnswered413) {
  RequestLimits limits;
  limits.max_body_bytes = 64 * 1024;
  Fixture f(limits);
  RawClient raw(f.server->port());
  ASSERT_TRUE(raw.send("POST /invoke/ping HTTP/1.1\r\nHost: " + f.host() + "\r\nX-VRL-Token: " + f.token +
                       "\r\nTransfer-Encoding: chunked\r\n\r\n"));
  const std::string chunk = "4000\r\n" + std::string(0x4000, '1') + "\r\n";
  bool all_sent = true;
  for (int i = 0; i < 5 && all_sent; ++i) all_sent = raw.send(chunk);
  if (all_sent) raw.send("0\r\n\r\n");
  const std::string reply = raw.receive_all();
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 413 ")) << reply.substr(0, 40);
  EXPECT_EQ(f.invoked, 0);
}

// A body has time by its length: a large one arriving steadily is taken even
// past the fixed allowance; a small one trickling in below the rate is not.
// The rate is low, so that the large one's time is far beyond what a busy
// machine may take to send it.
TEST(LoopbackServer, ABodyHasTimeByItsLength) {
  RequestLimits limits;
  limits.body_time = 200ms;
  limits.min_body_bytes_per_second = 16u << 10;
  Fixture f(limits);
  const std::string head =
      "POST /invoke/ping HTTP/1.1\r\nHost: " + f.host() + "\r\nX-VRL-Token: " + f.token + "\r\nConnection: close\r\n";
  struct Case {
    const char* what;
    std::size_t length, piece;
    std::chrono::milliseconds pause;
    bool answered;
  } cases[] = {
      // 2 MiB in 32 pieces 20 ms apart: longer than the fixed 200 ms, well within its 128 s.
      {"large and steady", 2u << 20, 64u * 1024u, 20ms, true},
      // 1 KiB, 8 bytes every 100 ms: its 262 ms pass long before it is in.
      {"small and trickling", 1024, 8, 100ms, false},
  };
  for (const auto& c : cases) {
    RawClient raw(f.server->port());
    ASSERT_TRUE(raw.send(head + "Content-Length: " + std::to_string(c.length) + "\r\n\r\n")) << c.what;
    bool all_sent = true;
    for (std::size_t sent = 0; sent < c.length && all_sent; sent += c.piece) {
      std::this_thread::sleep_for(c.pause);
      all_sent = raw.send(std::string(std::min(c.piece, c.length - sent), '1'));
    }
    const std::string reply = raw.receive_all();
    EXPECT_EQ(reply.starts_with("HTTP/1.1 200 "), c.answered) << c.what << ": " << reply.substr(0, 40);
  }
  EXPECT_EQ(f.invoked, 1);
}

// A body whose bytes stop coming for the library's idle time is closed by
// the library itself, as happens when a busy machine starves its client, or
// the loop that reads it, for that long. Each time, the bridge stays up and
// answers the next command.
TEST(LoopbackServer, BodiesTheLibraryClosesAsIdleLeaveTheBridgeAnswering) {
  RequestLimits limits;
  limits.idle_time = 1s;
  limits.max_body_bytes = 256 * 1024;
  Fixture f(limits);
  const std::string head =
      "POST /invoke/load_vrl_settings HTTP/1.1\r\nHost: " + f.host() + "\r\nX-VRL-Token: " + f.token + "\r\n";
  const std::string chunk = "10000\r\n" + std::string(0x10000, '1') + "\r\n";
  struct Case {
    const char* what;
    std::string framing;
    std::string sent;  // the part of the body sent before the client stalls
  } cases[] = {
      {"chunked", "Transfer-Encoding: chunked\r\n", chunk + chunk},
      {"chunked past the limit", "Transfer-Encoding: chunked\r\n", chunk + chunk + chunk + chunk + chunk},
      {"a stated length", "Content-Length: 200000\r\n", std::string(0x10000, '1')},
  };
  for (const auto& c : cases) {
    RawClient raw(f.server->port());
    ASSERT_TRUE(raw.send(head + c.framing + "\r\n" + c.sent)) << c.what;
    EXPECT_TRUE(raw.closed_by_server()) << c.what;
    EXPECT_TRUE(f.command_answers()) << c.what;
  }
  EXPECT_EQ(f.invoked, 3);
}

// The bodies held at once are bounded together: one that would pass the
// total is refused 503, from its head when it states its length, at its end
// when it comes in chunks. A request's share comes back however it ends, and
// commands whose bodies fit are answered meanwhile.
TEST(LoopbackServer, BodiesHeldAtOnceAreBoundedTogether) {
  RequestLimits limits;
  limits.max_body_bytes = 64 * 1024;
  limits.max_bodies_bytes = 128 * 1024;
  Fixture f(limits);
  const auto head = [&](const char* command) {
    return "POST /invoke/" + std::string(command) + " HTTP/1.1\r\nHost: " + f.host() + "\r\nX-VRL-Token: " + f.token +
           "\r\nConnection: close\r\n";
  };
  // A chunked body of 4 KiB: its status, once the whole body is in.
  const auto chunked_status = [&] {
    RawClient raw(f.server->port());
    raw.send(head("ping") + "Transfer-Encoding: chunked\r\n\r\n1000\r\n" + std::string(0x1000, '1') + "\r\n0\r\n\r\n");
    return raw.receive_all().substr(0, 13);
  };
  const auto posted_status = [&](std::size_t length) {
    auto res = f.client().Post("/invoke/ping", {{"X-VRL-Token", f.token}}, std::string(length, '1'), "text/plain");
    return res ? res->status : -1;
  };

  // Two commands hold 48 KiB each until released: 32 KiB are left.
  std::atomic<int> held_status[2] = {0, 0};
  // Past this point a failure goes on to the end, where the holders are released.
  std::vector<std::thread> holders;
  for (auto& status : held_status) {
    holders.emplace_back([&] {
      auto res = f.client().Post("/invoke/hold", {{"X-VRL-Token", f.token}}, std::string(48 * 1024, '1'), "text/plain");
      status = res ? res->status : -1;
    });
  }
  EXPECT_TRUE(wait_until("both held commands to run", [&] { return f.invoked == 2; }));
  {  // a stated length past what is left: refused from its head
    RawClient raw(f.server->port());
    EXPECT_TRUE(raw.send(head("ping") + "Content-Length: 40000\r\n\r\n"));
    const std::string reply = raw.receive_all();
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 503 ")) << reply.substr(0, 40);
    EXPECT_TRUE(reply.ends_with("Too many request bodies at once")) << reply;
  }
  {  // chunks past what is left: refused once they are in
    RawClient raw(f.server->port());
    const std::string chunk = "2000\r\n" + std::string(0x2000, '1') + "\r\n";
    EXPECT_TRUE(raw.send(head("ping") + "Transfer-Encoding: chunked\r\n\r\n" + chunk + chunk + chunk + chunk + chunk +
                         "0\r\n\r\n"));
    const std::string reply = raw.receive_all();
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 503 ")) << reply.substr(0, 40);
  }
  // What the refused chunks held came back: 30,000 bytes fit.
  EXPECT_EQ(posted_status(30000), 200);
  {  // a body dropped halfway gives its share back
    RawClient dropped(f.server->port());
    EXPECT_TRUE(dropped.send(head("ping") + "Content-Length: 30000\r\n\r\n" + std::string(1000, '1')));
    EXPECT_TRUE(wait_until("the dropped body to hold its share", [&] { return chunked_status() == "HTTP/1.1 503 "; }));
  }
  EXPECT_TRUE(wait_until("the dropped body's share to come back", [&] { return chunked_status() == "HTTP/1.1 200 "; }));

  f.release_held();
  for (auto& holder : holders) holder.join();
  EXPECT_EQ(held_status[0], 200);
  EXPECT_EQ(held_status[1], 200);
  // And so did what the finished commands held.
  EXPECT_EQ(posted_status(64 * 1024), 200);
  EXPECT_EQ(posted_status(64 * 1024), 200);
}

// For a crowd's forked child, which may make system calls only: it becomes
// nobody where the test runs as root (else it stays the test's own user),
// and ends by _exit when it cannot.
void become_another_user() {
  constexpr uid_t kNobody = 65534;
  if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
    ::_exit(2);
  }
}

// For a crowd's forked child: a new connection that has sent `requests`.
int connect_and_ask(int port, const std::string& requests) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
  if (::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(requests.size())) {
    ::_exit(4);
  }
  return fd;
}

std::string large_script_requests(const std::string& host) {
  std::string requests;
  for (int i = 0; i < 4; ++i) requests += "GET /large.js HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
  return requests;
}

// The forked process that holds a crowd's connections: they close with it,
// when the test ends it.
class CrowdProcess {
 public:
  // `run` is the child's whole life: system calls only, and its end by _exit.
  template <typename Run>
  explicit CrowdProcess(Run run) : pid_(::fork()) {
    if (pid_ == 0) run();
  }
  ~CrowdProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  CrowdProcess(const CrowdProcess&) = delete;
  CrowdProcess& operator=(const CrowdProcess&) = delete;

  // True once the process has ended (it failed), or when it never started.
  bool ended() {
    if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
    return pid_ <= 0;
  }

 private:
  pid_t pid_;
};

// Connections of another local user (nobody, where the test runs as root;
// else the test's own user) that each ask for the page's largest file four
// times at once and never read a byte of the answers. They are made one
// after another, each once its answer has begun to arrive, so each holds
// a place of the bridge's until the test ends the crowd.
class NonReadingCrowd {
 public:
  NonReadingCrowd(int port, const std::string& host, int count) {
    const std::string requests = large_script_requests(host);
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    child_.emplace([&] {
      ::close(ready[0]);
      run(port, requests, count, ready[1]);
    });
    ::close(ready[1]);
    ready_ = ready[0];
  }
  ~NonReadingCrowd() {
    child_.reset();
    if (ready_ >= 0) ::close(ready_);
  }
  NonReadingCrowd(const NonReadingCrowd&) = delete;
  NonReadingCrowd& operator=(const NonReadingCrowd&) = delete;

  // True once every connection's answer has begun to arrive; false when the
  // crowd failed.
  bool in_place() {
    if (!child_ || child_->ended()) return false;
    pollfd ready{ready_, POLLIN, 0};
    char byte = 0;
    return ::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(kHangGuard).count())) == 1 &&
           ::read(ready_, &byte, 1) == 1;
  }

 private:
  // In the forked child: system calls only, and its end by _exit.
  [[noreturn]] static void run(int port, const std::string& requests, int count, int ready) {
    become_another_user();
    for (int i = 0; i < count; ++i) {
      const int fd = connect_and_ask(port, requests);
      char byte = 0;
      if (::recv(fd, &byte, 1, MSG_PEEK) != 1) ::_exit(5);  // looked at, not read
    }
    const char done = 1;
    if (::write(ready, &done, 1) != 1) ::_exit(6);
    for (;;) ::pause();  // until the test ends it
  }

  std::optional<CrowdProcess> child_;
  int ready_ = -1;
};

// A crowd that asks for the largest page file and never reads the answers
// holds every place the bridge serves; the library would drop it only once
// idle (here never). The page loads and its commands are answered all the
// same: when the places are full, a newcomer makes the connections whose
// peers have read nothing for longest give way.
TEST(LoopbackServer, ACrowdThatDoesNotReadItsAnswersHoldsBackNeitherThePageNorItsCommands) {
  RequestLimits limits;
  limits.max_waiting_connections = 1;
  limits.idle_time = 3 * kHangGuard;
  Fixture f(limits);
  // One connection waiting for its head and 64 past it: every place.
  NonReadingCrowd crowd(f.server->port(), f.host(), 65);
  ASSERT_TRUE(crowd.in_place());
  auto page = f.client().Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->body, "<p>page</p>");
  EXPECT_TRUE(f.command_answers());
  EXPECT_EQ(f.invoked, 1);
}

// Connections of another local user, as above, that each ask for the page's
// largest file four times at once and read 4 KiB of their answers every
// 100 ms, steadily. The bridge sends to each often, so each looks fresher
// than a client that stops reading for longer. A connection the bridge
// closes is counted and made anew at once: past every place, each newcomer
// makes room again.
class SteadilyReadingCrowd {
 public:
  static constexpr int kMostConnections = 128;

  SteadilyReadingCrowd(int port, const std::string& host, int count) {
    if (count > kMostConnections) return;
    void* shared = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return;
    shared_ = new (shared) Shared;
    const std::string requests = large_script_requests(host);
    child_.emplace([&] { run(port, requests, count, *shared_); });
  }
  ~SteadilyReadingCrowd() {
    child_.reset();
    if (shared_ != nullptr) ::munmap(shared_, sizeof(Shared));
  }
  SteadilyReadingCrowd(const SteadilyReadingCrowd&) = delete;
  SteadilyReadingCrowd& operator=(const SteadilyReadingCrowd&) = delete;

  // True once every connection's answer has begun to arrive; false when the
  // crowd failed.
  bool in_place() {
    if (ended()) return false;
    return wait_until("the crowd's answers to begin", [&] { return shared_->in_place || ended(); }) &&
           shared_->in_place;
  }
  // How many of its connections the bridge has closed so far.
  int closed() const { return shared_->closed; }
  // True once the crowd's process has ended (it failed), or when it never started.
  bool ended() { return !child_ || child_->ended(); }

 private:
  // Written by the child, read by the test.
  struct Shared {
    std::atomic<bool> in_place{false};
    std::atomic<int> closed{0};
  };

  // In the forked child: system calls only, and its end by _exit.
  [[noreturn]] static void run(int port, const std::string& requests, int count, Shared& shared) {
    become_another_user();
    int connections[kMostConnections];
    for (int i = 0; i < count; ++i) {
      connections[i] = connect_and_ask(port, requests);
      char byte = 0;
      if (::recv(connections[i], &byte, 1, MSG_PEEK) != 1) ::_exit(5);  // looked at, not read
    }
    shared.in_place = true;
    pollfd watched[kMostConnections];
    char buffer[4096];
    for (;;) {
      for (int i = 0; i < count; ++i) watched[i] = pollfd{connections[i], POLLRDHUP, 0};
      ::poll(watched, static_cast<nfds_t>(count), 0);
      for (int i = 0; i < count; ++i) {
        // Closed by the bridge: seen at once, not once the answer's buffered bytes are read.
        if (watched[i].revents != 0) {
          ::close(connections[i]);
          ++shared.closed;
          connections[i] = connect_and_ask(port, requests);
        } else {
          [[maybe_unused]] auto n = ::recv(connections[i], buffer, sizeof buffer, MSG_DONTWAIT);
        }
      }
      ::poll(nullptr, 0, 100);
    }
  }

  Shared* shared_ = nullptr;
  std::optional<CrowdProcess> child_;
};

// Such a crowd fills every place and keeps making room for itself, and it
// reads its answers faster than a page that reads a large command answer
// slowly: here, the page stops reading until the crowd has given way every
// place over twice, which would make its connection the one that had been
// sent nothing for longest. A connection whose request carried the token
// is never chosen, so the page's answer arrives whole: also on a connection
// kept alive, as browsers keep theirs, whose last bytes are still in the
// socket when the library has handed them over and waits for the next head.
TEST(LoopbackServer, ATokenHoldersSlowlyReadAnswerArrivesWholeBesideACrowdThatReadsFaster) {
  struct Case {
    const char* what;
    const char* command;
    std::string_view answer;
    const char* connection_header;
  };
  const Case cases[] = {
      {"kept alive, as a browser sends it, its answer handed over whole", "buffered", buffered_answer(), ""},
      {"closed after the answer, its answer still being handed over", "large", large_answer(), "Connection: close\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A kept-alive holder waits for its next head meanwhile, as newcomers of
    // the crowd do: never for so long, nor among so many, that the bridge
    // closes it for that, however busy the machine.
    RequestLimits limits;
    limits.max_waiting_connections = 56;
    limits.idle_time = 3 * kHangGuard;
    limits.head_time = 3 * kHangGuard;
    Fixture f(limits);
    // 56 connections waiting for their heads and 64 past them: every place.
    constexpr int kPlaces = 120;
    SteadilyReadingCrowd crowd(f.server->port(), f.host(), kPlaces);
    ASSERT_TRUE(crowd.in_place());
    // A small window, so that most of a buffered answer waits in the bridge's socket.
    RawClient holder(f.server->port(), 16 << 10);
    ASSERT_TRUE(holder.send(std::string("POST /invoke/") + c.command + " HTTP/1.1\r\nHost: " + f.host() +
                            "\r\nX-VRL-Token: " + f.token + "\r\nContent-Length: 1\r\n" + c.connection_header +
                            "\r\n1"));
    std::string reply =
        holder.receive_until([](const std::string& r) { return r.find("\r\n\r\n") != std::string::npos; });
    const int closed_before = crowd.closed();
    EXPECT_TRUE(wait_until("the crowd to give way every place over twice, or the holder's answer to be cut", [&] {
      return crowd.closed() >= closed_before + 2 * kPlaces || holder.shut_by_server_now() || crowd.ended();
    }));
    EXPECT_FALSE(crowd.ended());
    reply = read_one_answer(holder, std::move(reply));
    ASSERT_TRUE(reply.starts_with("HTTP/1.1 200 ")) << reply.substr(0, 40);
    const std::string_view body = std::string_view(reply).substr(reply.find("\r\n\r\n") + 4);
    EXPECT_EQ(body.size(), c.answer.size());
    EXPECT_TRUE(body == c.answer);
  }
}

}  // namespace
}  // namespace vrl::shell

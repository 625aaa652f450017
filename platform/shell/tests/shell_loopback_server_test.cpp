#include "platform/shell/loopback_server.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vrl::shell {
namespace {

using namespace std::chrono_literals;

struct Fixture {
  EventHub events;
  std::atomic<int> invoked{0};
  std::unique_ptr<LoopbackServer> server;
  std::string token = std::string(64, 'a');

  Fixture() {
    BridgeRoutes routes{
        [this](const std::string& command, const std::string& body) {
          ++invoked;
          return BridgeReply{200, "application/json", "{\"command\":\"" + command + "\",\"body\":" + body + "}"};
        },
        [](std::string_view path) -> std::optional<PageAsset> {
          if (path == "index.html") return PageAsset{"text/html; charset=utf-8", "<p>page</p>"};
          return std::nullopt;
        }};
    auto bound = LoopbackServer::bind(std::move(routes), events, token);
    EXPECT_TRUE(bound) << bound.error();
    server = std::move(*bound);
    server->start();
  }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", server->port());
    c.set_read_timeout(5, 0);
    return c;
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(server->port()); }
};

TEST(LoopbackServer, PrintsItsAddressWithTheToken) {
  Fixture f;
  EXPECT_EQ(f.server->page_address(),
            "http://127.0.0.1:" + std::to_string(f.server->port()) + "/#token=" + f.token);
}

TEST(LoopbackServer, RefusedCommandsAnswer403AndRunNothing) {
  Fixture f;
  const std::string port = std::to_string(f.server->port());
  struct Case {
    const char* what;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"no token", {}, 403},
      {"wrong token", {{"X-VRL-Token", std::string(64, 'b')}}, 403},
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
  EXPECT_EQ(denied->status, 403);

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
  for (int i = 0; i < 500 && !headers_seen; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(headers_seen);
  f.events.publish("vrl-control-request", json::Json{{"requestId", "r1"}});
  reader.join();
  EXPECT_EQ(received, "event: vrl-control-request\ndata: {\"requestId\":\"r1\"}\n\n");
}

TEST(LoopbackServer, StopEndsOpenEventStreams) {
  Fixture f;
  std::atomic<bool> ended{false};
  std::thread reader([&] {
    auto client = f.client();
    client.Get("/events?token=" + f.token, [](const char*, std::size_t) { return true; });
    ended = true;
  });
  std::this_thread::sleep_for(100ms);
  f.server->stop();
  reader.join();
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace vrl::shell

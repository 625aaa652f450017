/*
 * Runs the HTTPS client against real servers on the loopback address and checks what it accepts,
 * what it refuses and which kind of failure it reports. Each test adds its routes, starts the
 * server, and fetches with settings that trust that server's authority unless trust itself is
 * being tested. Failures are told apart by how far the exchange got: no response, an error status,
 * a fault in the body, or a stop asked for by the caller. Several tests also count calls on the
 * far side, to show that a refusal came early enough.
 */
#include "platform/https_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/test_support/hang_guard.h"
#include "platform/test_support/loopback_https_server.h"

namespace vrl {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackHttpsServer;

// Both time limits are set to the hang guard, so a slow machine does not fail a test that is not
// about time. Tests that need a tighter limit change that one field afterwards.
HttpsSettings trusting(const LoopbackHttpsServer& server) {
  HttpsSettings settings;
  settings.trusted_authorities_file = server.authority_file();
  settings.connect_timeout = vrl::testing::kHangGuard;
  settings.stall_limit = vrl::testing::kHangGuard;
  return settings;
}

// Holds a handler until the test opens it, at the latest when the test ends,
// so a stalled exchange never outlives it.
struct Gate {
  // Atomic because the test's thread sets it while a server thread polls it.
  std::atomic<bool> open{false};
  // Also runs when a failed ASSERT leaves the test early, so a waiting handler is let go on that
  // path too.
  ~Gate() { open = true; }
  // The outcome of the wait is dropped, so the handler goes on whichever way it ends.
  void wait() const {
    (void)vrl::testing::wait_until("the test to open the gate", [this] { return open.load(); });
  }
};

TEST(HttpsClient, FetchesABodyFromAServerOfTheTrustedAuthority) {
  LoopbackHttpsServer server;
  server.routes().Get("/file", [](const httplib::Request&, httplib::Response& response) {
    // The different ending makes a body that was cut short or padded fail the comparison.
    response.set_content(std::string(100'000, 'x') + "end", "application/octet-stream");
  });
  server.start();

  const auto response = https_get(server.base_url() + "/file", trusting(server));

  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, std::string(100'000, 'x') + "end");
}

TEST(HttpsClient, RefusesAServerTheTrustedAuthoritiesDoNotVouchFor) {
  LoopbackHttpsServer server;
  // Counts handler runs. It must stay at zero, which shows that the connection was given up before
  // any request was answered.
  std::atomic<int> answered{0};
  server.routes().Get("/file", [&](const httplib::Request&, httplib::Response& response) {
    ++answered;
    response.set_content("secret", "text/plain");
  });
  server.start();
  // Never started: only its authority file is needed, as an authority that did not sign the first
  // server's certificate.
  LoopbackHttpsServer other_authority;

  HttpsSettings settings;  // the system's authorities
  const auto by_system = https_get(server.base_url() + "/file", settings);
  settings.trusted_authorities_file = other_authority.authority_file();
  const auto by_other = https_get(server.base_url() + "/file", settings);

  for (const auto& result : {by_system, by_other}) {
    ASSERT_FALSE(result);
    // A failed certificate check counts as no response, since no HTTP answer was ever received.
    EXPECT_EQ(result.error().kind, HttpsFailureKind::no_response);
    EXPECT_FALSE(result.error().text.empty());
  }
  EXPECT_EQ(answered, 0);
}

// The limit lies between 399 and 400: everything tried below it is a success that keeps its
// status, and everything from 400 on is a failure. The error text holds the status and the full
// address but not the body of the page.
TEST(HttpsClient, AnErrorStatusIsItsOwnFailureNamingStatusAndAddress) {
  LoopbackHttpsServer server;
  server.routes().Get(R"(/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
    // The status to answer with is taken from the path, so one route serves all the cases.
    response.status = std::stoi(request.matches[1]);
    response.set_content("body of the status page", "text/plain");
  });
  server.start();

  struct Case {
    int status;
    bool fails;
  };
  for (const Case c : {Case{200, false}, Case{204, false}, Case{399, false}, Case{400, true}, Case{404, true},
                       Case{500, true}, Case{599, true}}) {
    SCOPED_TRACE(c.status);
    const std::string url = server.base_url() + "/status/" + std::to_string(c.status);
    const auto response = https_get(url, trusting(server));
    if (!c.fails) {
      ASSERT_TRUE(response) << response.error().text;
      EXPECT_EQ(response->status, c.status);
      continue;
    }
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, HttpsFailureKind::error_status);
    EXPECT_EQ(response.error().text, "HTTP status " + std::to_string(c.status) + " from " + url);
  }
}

TEST(HttpsClient, FollowsRedirectsOnlyOverHttps) {
  httplib::Server plain;
  std::atomic<int> plain_requests{0};
  plain.Get("/file", [&](const httplib::Request&, httplib::Response& response) {
    ++plain_requests;
    response.set_content("over plain http", "text/plain");
  });
  // Binding before serving makes the system choose a free port, whose number is needed for the
  // redirect address below.
  const int plain_port = plain.bind_to_any_port("127.0.0.1");
  // listen_after_bind blocks until stop is called, so it needs a thread of its own.
  std::thread plain_serving([&] { plain.listen_after_bind(); });
  const std::string plain_url = "http://127.0.0.1:" + std::to_string(plain_port) + "/file";

  LoopbackHttpsServer server;
  server.routes().Get("/file", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("over https", "text/plain");
  });
  // Redirects to a path without a scheme or host, so the next request stays on this HTTPS server.
  server.routes().Get("/to-https",
                      [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/file"); });
  server.routes().Get("/to-http",
                      [&](const httplib::Request&, httplib::Response& response) { response.set_redirect(plain_url); });
  server.start();

  const auto followed = https_get(server.base_url() + "/to-https", trusting(server));
  const auto to_plain = https_get(server.base_url() + "/to-http", trusting(server));
  // Asks for the plain address directly, so the refusal is shown to cover a first request as well
  // as a redirect.
  const auto plain_itself = https_get(plain_url, trusting(server));
  // Stopping and joining come before the first ASSERT: a failed one returns at once, and
  // destroying a thread that is still joinable would end the whole process.
  plain.stop();
  plain_serving.join();

  ASSERT_TRUE(followed) << followed.error().text;
  EXPECT_EQ(followed->body, "over https");
  for (const auto& refused : {to_plain, plain_itself}) {
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, HttpsFailureKind::no_response);
  }
  // Zero requests shows that the plain server was not asked at all, rather than asked and its
  // answer thrown away.
  EXPECT_EQ(plain_requests, 0);
}

// A fixed body announces its length in advance, while a chunked one does not, so its excess shows
// only by counting the bytes as they arrive. The endless body also proves that the client stops
// reading at the cap, since waiting for the end would never finish.
TEST(HttpsClient, CapsTheBodyWhetherAnnouncedSentInChunksOrEndless) {
  LoopbackHttpsServer server;
  server.routes().Get(R"(/fixed/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(std::string(std::stoul(request.matches[1]), 'a'), "application/octet-stream");
  });
  server.routes().Get(R"(/chunked/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
    const std::size_t length = std::stoul(request.matches[1]);
    response.set_chunked_content_provider("application/octet-stream",
                                          [length](std::size_t offset, httplib::DataSink& sink) {
                                            // The offset is the number of bytes already sent. For
                                            // a length of 1001 the provider sends ten pieces of
                                            // 100, then one byte at offset 1000, and is done at
                                            // 1001.
                                            if (offset >= length) {
                                              sink.done();
                                              return true;
                                            }
                                            const std::string piece(std::min<std::size_t>(100, length - offset), 'b');
                                            return sink.write(piece.data(), piece.size());
                                          });
  });
  std::atomic<std::size_t> endless_sent{0};
  server.routes().Get("/endless", [&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("application/octet-stream", [&](std::size_t, httplib::DataSink& sink) {
      const std::string piece(4096, 'c');
      endless_sent += piece.size();
      // The provider has no end of its own; it stops when the write fails because the client has
      // gone.
      return sink.write(piece.data(), piece.size());
    });
  });
  server.start();
  HttpsSettings settings = trusting(server);
  // The cap is inclusive: the cases with 1000 bytes fit and those with 1001 do not.
  settings.body_cap = 1000;

  struct Case {
    std::string path;
    bool fits;
  };
  for (const Case& c : {Case{"/fixed/1000", true}, Case{"/fixed/1001", false}, Case{"/chunked/1000", true},
                        Case{"/chunked/1001", false}, Case{"/endless", false}}) {
    SCOPED_TRACE(c.path);
    const auto response = https_get(server.base_url() + c.path, settings);
    if (c.fits) {
      ASSERT_TRUE(response) << response.error().text;
      EXPECT_EQ(response->body.size(), 1000u);
      continue;
    }
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, HttpsFailureKind::body);
    // The text is the same for all three ways of sending, and names the cap rather than the size
    // received.
    EXPECT_EQ(response.error().text, "response body exceeds the limit of 1000 bytes");
  }
}

// The same stall gives two kinds of failure. Without any headers there is no response; once the
// headers and "first" have arrived, the fault lies in the body.
TEST(HttpsClient, AStalledServerFailsBeforeOrDuringTheBody) {
  LoopbackHttpsServer server;
  Gate gate;
  server.routes().Get("/silent", [&](const httplib::Request&, httplib::Response& response) {
    gate.wait();
    response.set_content("late", "text/plain");
  });
  server.routes().Get("/stops-midway", [&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("text/plain", [&](std::size_t offset, httplib::DataSink& sink) {
      // The first call, at offset 0, sends five bytes at once. The next comes with offset 5 and
      // waits at the gate, so the stall falls in the middle of the body.
      if (offset > 0) gate.wait();
      return sink.write("first", 5);
    });
  });
  server.start();

  HttpsSettings impatient = trusting(server);
  // Short enough to make the test quick, and far below the hang guard that trusting() sets.
  impatient.stall_limit = 1s;
  const auto silent = https_get(server.base_url() + "/silent", impatient);
  const auto midway = https_get(server.base_url() + "/stops-midway", impatient);
  // Opened as soon as both fetches are over, so the handlers can return and do not hold up the
  // server's shutdown.
  gate.open = true;

  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().kind, HttpsFailureKind::no_response);
  ASSERT_FALSE(midway);
  EXPECT_EQ(midway.error().kind, HttpsFailureKind::body);
}

TEST(HttpsClient, TheChunkReaderSeesTheBodyInOrderAndMayStopIt) {
  LoopbackHttpsServer server;
  std::string sent;
  // Digits in turn, and not one repeated letter, so that chunks delivered in the wrong order can
  // show in the comparison.
  for (int i = 0; i < 50'000; ++i) sent += std::to_string(i % 10);
  server.routes().Get("/file", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(sent, "application/octet-stream");
  });
  server.start();

  std::string read;
  // The reader answers each chunk: an empty optional means go on, and a string stops the transfer
  // and becomes the error text.
  const auto whole = https_get_streamed(server.base_url() + "/file", trusting(server),
                                        [&](std::string_view chunk) -> std::optional<std::string> {
                                          read.append(chunk);
                                          return std::nullopt;
                                        });
  int chunks_seen = 0;
  const auto stopped = https_get_streamed(server.base_url() + "/file", trusting(server),
                                          [&](std::string_view) -> std::optional<std::string> {
                                            ++chunks_seen;
                                            return std::string("the reader had enough");
                                          });

  ASSERT_TRUE(whole) << whole.error().text;
  // The streamed form returns only the status, as the body has already gone to the reader.
  EXPECT_EQ(*whole, 200);
  EXPECT_EQ(read, sent);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, HttpsFailureKind::stopped_by_reader);
  EXPECT_EQ(stopped.error().text, "the reader had enough");
  // Once it has asked to stop, the reader must not be called again, even if more of the body has
  // arrived.
  EXPECT_EQ(chunks_seen, 1);
}

// The length callback runs once for each response, before any of the body. An empty body announces
// 0, which is different from the empty optional given when the server sends no length.
TEST(HttpsClient, TellsTheAnnouncedLengthOnceBeforeTheFirstChunk) {
  LoopbackHttpsServer server;
  const std::string sent(200'000, 'y');
  server.routes().Get("/announced", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(sent, "application/octet-stream");
  });
  server.routes().Get("/chunked", [&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("application/octet-stream", [&](std::size_t, httplib::DataSink& sink) {
      // The whole body goes out in a single write, but in chunked encoding, so no length is
      // announced.
      sink.write(sent.data(), sent.size());
      sink.done();
      return true;
    });
  });
  server.routes().Get("/empty", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("", "application/octet-stream");
  });
  server.start();

  struct Case {
    std::string path;
    std::optional<std::uint64_t> announced;
    std::size_t body_bytes;
  } cases[] = {{"/announced", 200'000, 200'000}, {"/chunked", std::nullopt, 200'000}, {"/empty", 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Keeps every call in a list, so comparing it with a list of one checks the value and the
    // number of calls together.
    std::vector<std::optional<std::uint64_t>> told;
    std::size_t bytes = 0;
    // Starts at 1, so the 0 expected later can only have been set by the length callback.
    std::size_t bytes_when_told = 1;
    const auto fetched = https_get_streamed(
        server.base_url() + c.path, trusting(server),
        [&](std::string_view chunk) -> std::optional<std::string> {
          bytes += chunk.size();
          return std::nullopt;
        },
        [&](std::optional<std::uint64_t> announced) -> std::optional<std::string> {
          told.push_back(announced);
          bytes_when_told = bytes;
          return std::nullopt;
        });
    ASSERT_TRUE(fetched) << fetched.error().text;
    EXPECT_EQ(told, std::vector<std::optional<std::uint64_t>>{c.announced});
    EXPECT_EQ(bytes_when_told, 0u);
    EXPECT_EQ(bytes, c.body_bytes);
  }

  // The length callback can refuse as well. This gives the same kind of failure as a stop by the
  // reader, with the callback's own text, and no chunk is delivered.
  std::size_t chunks = 0;
  const auto refused = https_get_streamed(
      server.base_url() + "/announced", trusting(server),
      [&](std::string_view) -> std::optional<std::string> {
        ++chunks;
        return std::nullopt;
      },
      [](std::optional<std::uint64_t>) -> std::optional<std::string> { return std::string("not the length"); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpsFailureKind::stopped_by_reader);
  EXPECT_EQ(refused.error().text, "not the length");
  EXPECT_EQ(chunks, 0u);
}

}  // namespace
}  // namespace vrl

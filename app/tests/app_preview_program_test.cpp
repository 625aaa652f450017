// The preview commands over the running program's bridge, and the bridge's
// preferred port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/tests/preview_tile_bytes.h"
#include "app/tests/rejection.h"
#include "app/tests/running_program.h"
#include "platform/json_io.h"
#include "platform/test_support/test_support.h"

namespace vrl::app {
namespace {

using testing::Address;
using testing::decode_tile;
using testing::failed;
using testing::post;
using testing::read_address;
using testing::rejection_of;
using testing::RunningProgram;
using testing::vanilla_stack_payload;
using vrl::testing::TempDir;

// Names the revision the tests install later, but no render layer or run. Both requests that use
// it are rejected, one before the stack exists and one for its command name.
const std::string kTile = R"({"revision":"s:1","minX":0,"minZ":0,"maxX":16,"tileSize":4})";

// The order carries the proof. The refused requests go first, then a sample with a valid token
// shows that they installed nothing, and only then is the stack installed and used.
TEST(PreviewProgram, SamplesOverTheBridgeAndRefusedRequestsInstallNothing) {
  TempDir home;
  // Port 0 takes any free port, so the real one must be read back from the program before a
  // request can be sent.
  RunningProgram program(home.path(), {"--port", "0"});
  Address a = read_address(program);
  ASSERT_GT(a.port, 0);
  const httplib::Headers with_token{{"X-VRL-Token", a.token}};
  const std::string port = std::to_string(a.port);
  const std::string install =
      json::dump_compact(json::Json{{"revision", "s:1"}, {"payloadJson", vanilla_stack_payload("42")}});

  // Refused requests run nothing: the stack is not installed, the run not set.
  const struct {
    httplib::Headers headers;
    int status;
  } refusals[] = {
      {{}, 401},
      {{{"X-VRL-Token", std::string(64, '0')}}, 401},
      {{{"X-VRL-Token", a.token}, {"Origin", "http://evil.example"}}, 403},
      {{{"X-VRL-Token", a.token}, {"Origin", "http://127.0.0.1:1"}}, 403},
  };
  // The first two cases lack the right token and get 401. The other two carry it and still get 403
  // for their Origin; in the last one the host is right and only the port differs from the
  // program's own.
  for (const auto& [headers, status] : refusals) {
    auto refused = post(a, "set_preview_stack", install, headers);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, status);
    auto run = post(a, "set_current_viewport_render_run", R"({"renderLayer":"main","renderRunId":9})", headers);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status, status);
  }
  // A valid token gets past the bridge, so 422 is the command's own answer. Had one of the four
  // refused installs run, s:1 would be known here.
  auto unknown = post(a, "sample_preview_tile", kTile, with_token);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 422);
  EXPECT_EQ(rejection_of(unknown->body), failed("unknown preview stack revision 's:1'"));

  auto installed = post(a, "set_preview_stack", install, with_token);
  ASSERT_TRUE(installed);
  ASSERT_EQ(installed->status, 200) << installed->body;
  // The installed stack's level, which the page paints and clamps its Y with.
  EXPECT_EQ(installed->body,
            R"({"seaLevel":63,"defaultFluid":"minecraft:water","aquifersEnabled":true,"minY":-64,"maxY":320})");

  // The page's own origin may call; run 8 is current because the refused 9 never was.
  auto run = post(a, "set_current_viewport_render_run", R"({"renderLayer":"main","renderRunId":8})",
                  {{"X-VRL-Token", a.token}, {"Origin", "http://127.0.0.1:" + port}});
  ASSERT_TRUE(run);
  ASSERT_EQ(run->status, 200) << run->body;
  // The area runs from x -8 to 8, so it crosses zero, and it names the run that was just made
  // current for the same layer.
  auto tile =
      post(a, "sample_preview_tile",
           R"({"revision":"s:1","minX":-8,"minZ":24,"maxX":8,"tileSize":4,"renderLayer":"main","renderRunId":8})",
           with_token);
  ASSERT_TRUE(tile);
  ASSERT_EQ(tile->status, 200) << tile->body;
  EXPECT_EQ(tile->get_header_value("Content-Type"), "application/octet-stream");
  auto decoded = decode_tile(tile->body);
  ASSERT_TRUE(decoded) << "24 + p + 18n bytes";
  EXPECT_EQ(decoded->version, 1u);
  // A tileSize of 4 comes back with 49 biome entries, which is 7 times 7 and not 4 times 4.
  EXPECT_EQ(decoded->biomes.size(), 49u);

  // Two adjacent raw strings join into one JSON body. Its sea level and Y bounds repeat the values
  // that the install reply gave.
  auto report = post(a, "scan_region_metrics",
                     R"({"revision":"s:1","minBlockX":0,"minBlockZ":0,"maxBlockX":128,"maxBlockZ":128,)"
                     R"("gridSize":4,"topN":2,"seaLevel":63,"levelMinY":-64,"levelMaxY":320})",
                     with_token);
  ASSERT_TRUE(report);
  ASSERT_EQ(report->status, 200) << report->body;
  auto parsed = json::parse(report->body);
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["schema"], "veyra-relief-lab.region-metrics.v1");

  // The revision is installed by now, so the zero tile size is the one thing left to reject.
  auto bad =
      post(a, "sample_preview_tile", R"({"revision":"s:1","minX":0,"minZ":0,"maxX":16,"tileSize":0})", with_token);
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 422);
  EXPECT_EQ(rejection_of(bad->body), failed("tile_size must be positive"));
  auto misspelt = post(a, "sample_preview_tiles", kTile, with_token);
  ASSERT_TRUE(misspelt);
  EXPECT_EQ(rejection_of(misspelt->body), failed("Command sample_preview_tiles not found"));

  // The result is a wait status, and 0 means a normal exit with code 0.
  EXPECT_EQ(program.stop_with(SIGTERM), 0);
}

// The page's tile load beside 30 clients that send a request head one line at
// a time: every tile is answered.
TEST(PreviewProgram, TilesAreAllAnsweredBesideThirtyDawdlingConnections) {
  TempDir home;
  RunningProgram program(home.path(), {"--port", "0"});
  Address a = read_address(program);
  ASSERT_GT(a.port, 0);
  const httplib::Headers with_token{{"X-VRL-Token", a.token}};
  auto installed = post(
      a, "set_preview_stack",
      json::dump_compact(json::Json{{"revision", "s:1"}, {"payloadJson", vanilla_stack_payload("42")}}), with_token);
  ASSERT_TRUE(installed && installed->status == 200);

  std::vector<int> slow;
  // The connections are opened before any tile is requested, so the server already holds all 30
  // when the load starts.
  for (int i = 0; i < 30; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(a.port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    slow.push_back(fd);
  }
  std::atomic<bool> done{false};
  std::thread dawdle([&] {
    for (int line = 0; !done; ++line) {
      for (int fd : slow) {
        // Pass 0 sends the request line and later passes send one header each, such as "X-Slow-1:
        // 1". The blank line that ends a head is never sent, so no request completes. The send
        // result is ignored because the server may drop a slow client; the flags prevent a SIGPIPE
        // and keep a full buffer from blocking the thread.
        const std::string text =
            line == 0 ? "POST /invoke/sample_preview_tile HTTP/1.1\r\n" : "X-Slow-" + std::to_string(line) + ": 1\r\n";
        (void)send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      // This pause also bounds how long the join below waits after done is set.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  constexpr int kRequesters = 8;
  constexpr int kTilesEach = 25;
  std::atomic<int> answered{0};
  std::vector<std::thread> requesters;
  for (int r = 0; r < kRequesters; ++r) {
    // The loop changes r, so each thread takes its own copy. The rest is captured by reference and
    // must outlive the joins.
    requesters.emplace_back([&, r] {
      auto client = testing::bridge_client(a.port);
      for (int k = 0; k < kTilesEach; ++k) {
        // Gives each request its own 16 block strip. Requester 2 at k = 3 gets (2 * 25 + 3) * 16 =
        // 848, and the last strip starts at 199 * 16 = 3184.
        const int x = (r * kTilesEach + k) * 16;
        const std::string tile = R"({"revision":"s:1","minX":)" + std::to_string(x) + R"(,"minZ":0,"maxX":)" +
                                 std::to_string(x + 16) + R"(,"tileSize":4})";
        auto reply = client.Post("/invoke/sample_preview_tile", with_token, tile, "application/json");
        // A lost reply, another status or a body that does not decode leaves the count short, so
        // the final check covers all three.
        if (reply && reply->status == 200 && decode_tile(reply->body)) ++answered;
      }
    });
  }
  // The slow clients keep sending until the last tile is in. Their thread must be joined before
  // the descriptors are closed, or it could write to a closed or reused one.
  for (auto& requester : requesters) requester.join();
  done = true;
  dawdle.join();
  for (int fd : slow) close(fd);
  EXPECT_EQ(answered, kRequesters * kTilesEach);
  EXPECT_EQ(program.stop_with(SIGTERM), 0);
}

// A listening socket on 127.0.0.1 at `port` (0: any); its port and descriptor.
std::pair<int, int> listen_on(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // EXPECT and not ASSERT, since a fatal assertion can only be used in a function that returns
  // void.
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(listen(fd, 4), 0);
  // With port 0 the system picks the port at bind, so getsockname writes the real one over the 0
  // in address. The caller owns the returned descriptor and must close it.
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return {ntohs(address.sin_port), fd};
}

TEST(PreviewProgram, ListensOnThePreferredPortElseOnAFreeOne) {
  // A port that was free a moment ago.
  auto [free_port, probe] = listen_on(0);
  // Must be closed before the first program starts, or the port would still be taken.
  close(probe);
  const std::string wanted = std::to_string(free_port);

  TempDir first_home;
  RunningProgram first(first_home.path(), {"--port", wanted});
  Address a = read_address(first);
  ASSERT_EQ(a.port, free_port);

  // Taken by the first program: a second one of the same user falls back and
  // does not share the port (every request of the first still reaches it).
  TempDir second_home;
  RunningProgram second(second_home.path(), {"--port", wanted});
  Address b = read_address(second);
  ASSERT_GT(b.port, 0);
  EXPECT_NE(b.port, free_port);
  // Sockets that share a port through SO_REUSEPORT split new connections between them, so one good
  // reply would prove little. The token sent is the first program's.
  for (int i = 0; i < 16; ++i) {
    auto res = post(a, "load_vrl_settings", "{}", {{"X-VRL-Token", a.token}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << "request " << i << " reached another program";
  }
  auto theirs = post(b, "load_vrl_settings", "{}", {{"X-VRL-Token", b.token}});
  ASSERT_TRUE(theirs);
  EXPECT_EQ(theirs->status, 200);

  // Taken by some other listener.
  auto [taken, holder] = listen_on(0);
  TempDir third_home;
  RunningProgram third(third_home.path(), {"--port", std::to_string(taken)});
  Address c = read_address(third);
  EXPECT_GT(c.port, 0);
  EXPECT_NE(c.port, taken);
  // Held until the third program has reported its address, so the port was taken during its whole
  // search.
  close(holder);

  // Pointers let the loop stop the three programs themselves instead of copies.
  for (RunningProgram* p : {&first, &second, &third}) EXPECT_EQ(p->stop_with(SIGTERM), 0);
}

TEST(PreviewProgram, RefusesAPortThatIsNoNumber) {
  TempDir home;
  RunningProgram program(home.path(), {"--port", "http"});
  // An empty first line means that no address was printed.
  EXPECT_EQ(program.first_line(), "");
  int status = program.stop_with(0);  // it ends by itself
  // The exit code is only meaningful after a normal exit, so that is asserted first.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(program.stderr_text(), "--port needs a port number from 0 to 65535, got 'http'\n");
}

}  // namespace
}  // namespace vrl::app

// The loopback bridge's cost per command, to set beside the time of a tile
// (BM_ServiceTiles): the guard (Host, Origin and token checks, the limits
// kept on every connection) should cost at most a small share of the
// service's tile rate.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>

#include "platform/shell/event_hub.h"
#include "platform/shell/loopback_server.h"
#include "platform/shell/request_guard.h"

namespace {

using namespace vrl::shell;

// A tile request's body is a small JSON object; this one is of that size.
const std::string kTileLikeBody =
    R"({"revision":"bench:1","minX":0,"minZ":0,"maxX":64,"maxZ":64,"tileSize":64,"surfaceAccuracy":"Estimate",)"
    R"("computeTerrain":true,"renderLayer":"main","renderRunId":1})";

// A started bridge whose every command answers its own body, and which
// serves no page.
std::unique_ptr<LoopbackServer> start_echo_server(EventHub& events, const std::string& token) {
  BridgeRoutes routes{[](const std::string&, const std::string& body) {
                        return BridgeReply{200, "application/json", body};
                      },
                      [](std::string_view) -> std::optional<PageAsset> { return std::nullopt; }};
  auto bound = LoopbackServer::bind(std::move(routes), events, token);
  if (!bound) return nullptr;
  std::unique_ptr<LoopbackServer> server = std::move(*bound);
  server->start();
  return server;
}

// Round trips of one trivial command over one kept-alive connection: all
// the bridge adds to a tile, guard included, with no sampling behind it.
void BM_LoopbackCommandRoundTrip(benchmark::State& state) {
  EventHub events;
  const std::string token(64, 'a');
  std::unique_ptr<LoopbackServer> server = start_echo_server(events, token);
  if (!server) {
    state.SkipWithError("bind failed");
    return;
  }
  httplib::Client client("127.0.0.1", server->port());
  client.set_keep_alive(true);
  // As a browser does: without it the body waits for the ack of the head.
  client.set_tcp_nodelay(true);
  client.set_read_timeout(5, 0);
  const httplib::Headers headers = {{"X-VRL-Token", token},
                                    {"Origin", "http://127.0.0.1:" + std::to_string(server->port())}};
  for (auto _ : state) {
    auto reply = client.Post("/invoke/request_preview_tile", headers, kTileLikeBody, "application/json");
    if (!reply || reply->status != 200) {
      state.SkipWithError("command refused or lost");
      break;
    }
  }
  state.counters["requests/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  client.stop();
  server->stop();
}
BENCHMARK(BM_LoopbackCommandRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The program's resident memory in KiB.
long resident_kib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// What the bridge holds while 1,000 clients each send a request head just
// short of the head limit and never finish it; and whether a command is
// still answered meanwhile.
void BM_LoopbackHeaderFlood(benchmark::State& state) {
  constexpr int kClients = 1000;
  EventHub events;
  const std::string token(64, 'a');
  std::unique_ptr<LoopbackServer> server = start_echo_server(events, token);
  if (!server) {
    state.SkipWithError("bind failed");
    return;
  }
  const RequestLimits limits;
  std::string head = "POST /invoke/ping HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) + "\r\n";
  // Few long lines: the head's bytes, not its line count, are what is near the limit.
  while (head.size() + 1100 < limits.max_head_bytes) head += "X-Flood: " + std::string(1000, 'f') + "\r\n";
  for (auto _ : state) {
    const long before = resident_kib();
    std::vector<int> clients;
    for (int i = 0; i < kClients; ++i) {
      const int fd = connect_to(server->port());
      if (fd < 0) continue;
      (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      clients.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the bridge takes what was sent
    state.counters["rss_growth_MiB"] = static_cast<double>(resident_kib() - before) / 1024.0;
    httplib::Client client("127.0.0.1", server->port());
    client.set_read_timeout(5, 0);
    auto reply = client.Post("/invoke/ping", {{"X-VRL-Token", token}}, "1", "application/json");
    state.counters["command_answered"] = reply && reply->status == 200 ? 1 : 0;
    for (int fd : clients) ::close(fd);
  }
  server->stop();
}
BENCHMARK(BM_LoopbackHeaderFlood)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The guard's own checks on one request's Host and Origin, without the network.
void BM_RequestGuardChecks(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(host_allowed("127.0.0.1:38211", 38211));
    benchmark::DoNotOptimize(origin_allowed(std::string_view("http://127.0.0.1:38211"), 38211));
  }
}
BENCHMARK(BM_RequestGuardChecks)->Unit(benchmark::kNanosecond);

}  // namespace

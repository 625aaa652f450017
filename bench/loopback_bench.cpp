// The loopback bridge's cost per command, to set beside the time of a tile
// (BM_ServiceTiles): the guard (Host, Origin and token checks, the bounded
// wait for a request head off the request threads) should cost at most a
// small share of the service's tile rate.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

// Round trips of one trivial command over one kept-alive connection: all
// the bridge adds to a tile, guard included, with no sampling behind it.
void BM_LoopbackCommandRoundTrip(benchmark::State& state) {
  EventHub events;
  const std::string token(64, 'a');
  BridgeRoutes routes{[](const std::string&, const std::string& body) {
                        return BridgeReply{200, "application/json", body};
                      },
                      [](std::string_view) -> std::optional<PageAsset> { return std::nullopt; }};
  auto bound = LoopbackServer::bind(std::move(routes), events, token);
  if (!bound) {
    state.SkipWithError("bind failed");
    return;
  }
  std::unique_ptr<LoopbackServer> server = std::move(*bound);
  server->start();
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
  state.counters["requests/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  client.stop();
  server->stop();
}
BENCHMARK(BM_LoopbackCommandRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The guard's own checks on one request head, without the network.
void BM_RequestGuardChecks(benchmark::State& state) {
  const RequestLimits limits;
  const std::string head =
      "POST /invoke/request_preview_tile HTTP/1.1\r\nHost: 127.0.0.1:38211\r\nOrigin: http://127.0.0.1:38211\r\n"
      "X-VRL-Token: " + std::string(64, 'a') + "\r\nContent-Type: application/json\r\nContent-Length: 180\r\n"
      "Accept: */*\r\nUser-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15\r\n\r\n";
  for (auto _ : state) {
    benchmark::DoNotOptimize(scan_request_head(head, limits));
    benchmark::DoNotOptimize(host_allowed("127.0.0.1:38211", 38211));
    benchmark::DoNotOptimize(origin_allowed(std::string_view("http://127.0.0.1:38211"), 38211));
  }
}
BENCHMARK(BM_RequestGuardChecks)->Unit(benchmark::kNanosecond);

}  // namespace

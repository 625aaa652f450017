#pragma once
// The bridge between the page and the program: an HTTP server on 127.0.0.1
// at a preferred port, else a free one. It serves the carried page, one POST per named command and
// one server-sent-event stream. Every request must name this address as Host;
// a foreign Origin is refused; commands and the event stream also need the
// per-launch token. A refused request gets 403 (401 for a missing or wrong
// token) and runs nothing; the checks need the head alone, so a refused
// request's body is never read. What a client may send is bounded
// (RequestLimits), and a client that dawdles holds no request thread.
// HTTP itself is libmicrohttpd's.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/shell/event_hub.h"
#include "platform/shell/request_guard.h"

namespace vrl::shell {

struct BridgeReply {
  int status = 200;
  std::string content_type;
  std::string body;
};

struct PageAsset {
  std::string_view content_type;
  std::string_view bytes;
};

struct BridgeRoutes {
  // Called on a request thread with the command name from the path and the
  // request body, handed over; only after the Host, Origin and token checks passed.
  std::function<BridgeReply(const std::string& command, std::string body)> invoke;
  // The carried file at a path relative to the page root ("index.html", ...).
  std::function<std::optional<PageAsset>(std::string_view path)> asset;
};

class LoopbackServer {
 public:
  // Binds to 127.0.0.1 on `preferred_port` when it is free (the page keeps
  // its storage per origin, so a stable port keeps its caches), else on a
  // port the system picks; 0 asks for the latter at once. Accepts nothing yet.
  static Result<std::unique_ptr<LoopbackServer>> bind(BridgeRoutes routes, EventHub& events, std::string token,
                                                      int preferred_port = 0, RequestLimits limits = {});
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const;
  // http://127.0.0.1:<port>/#token=<token>: the one place the token is shown.
  std::string page_address() const;

  // Starts answering requests on the thread "vrl-http-listen".
  void start();
  // Stops accepting, drops connections that wait for a request and ends
  // every event stream. Requests in flight finish on their own threads; the
  // destructor waits for them.
  void stop();
  // After stop(): waits until every event stream has handed over what was
  // queued for it and ended, or `limit` passes (a page that stopped reading);
  // false in the latter case.
  bool wait_for_event_streams(std::chrono::milliseconds limit);

  struct Impl;

 private:
  explicit LoopbackServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vrl::shell

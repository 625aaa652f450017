#pragma once
// The relay of a checked request to the page and the matching of the page's
// answer to it: a pending map from request id to a one-shot reply slot. The
// control socket's thread waits in relay(); the page's answer arrives through
// resolve() on a command thread. The map's lock is held only to insert, take
// or remove an entry.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/attached/attached_request.h"
#include "platform/json_io.h"
#include "platform/result.h"

namespace vrl::attached {

// How long the page has to answer; DESKTOP_RELAY_TIMEOUT's message says
// "30 seconds", so the two change together.
inline constexpr std::chrono::milliseconds kRelayTimeout{30000};

class AttachedControlRelay {
 public:
  // Hands the request (its seven members) to the page; a failure is the
  // platform's text.
  using Emit = std::function<Status(const json::Json& request)>;

  // The page's answer, or a failure envelope: DESKTOP_RELAY_FAILED when the
  // emit failed, DESKTOP_RELAY_TIMEOUT when nothing came within `timeout`.
  json::SortedJson relay(const AttachedControlRequest& request, const Emit& emit, std::chrono::milliseconds timeout);

  // Sends the answer to the waiting relay; "attached request {} is not
  // pending" when none waits for that id (a late or second answer).
  Status resolve(const std::string& request_id, json::SortedJson answer);

  // The pages that declared themselves ready, by the name of their event
  // stream, newest first: a request goes to the newest one still open.
  void mark_page_ready(const std::string& page);
  std::vector<std::string> ready_pages() const;

 private:
  struct Reply;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Reply>> pending_;
  std::vector<std::string> ready_pages_;  // oldest first
};

}  // namespace vrl::attached

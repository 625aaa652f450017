/*
 * Lets one thread hand a request to the page and sleep until another brings the answer or the time
 * runs out. relay() files a shared slot under the request id and emits; resolve() takes the slot
 * out, fills it and wakes the sleeper. The slot has its own mutex, so a waiting request does not
 * hold up others.
 */
#include "app/attached/attached_relay.h"

#include <algorithm>
#include <condition_variable>
#include <optional>
#include <utility>

#include "contract/command_types_json.h"

namespace vrl::attached {

// One answer from the command thread to the waiting socket thread.
struct AttachedControlRelay::Reply {
  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<json::SortedJson> answer;
  // Set once the waiter has given up, so an answer that took the slot just before is refused and
  // not reported as delivered.
  bool receiver_gone = false;
};

namespace {

// A page reloaded many times leaves names of streams long closed behind.
constexpr std::size_t kRememberedPages = 16;

}  // namespace

json::SortedJson AttachedControlRelay::relay(const AttachedControlRequest& request, const Emit& emit,
                                             std::chrono::milliseconds timeout) {
  const std::string request_id = request.request_id;
  auto reply = std::make_shared<Reply>();
  {
    std::lock_guard lock(mutex_);
    // Filed before the emit, because the answer may arrive before emit returns.
    pending_[request_id] = reply;
  }
  auto remove_pending = [&] {
    std::lock_guard lock(mutex_);
    auto found = pending_.find(request_id);
    // Erases only its own slot; a later relay with the same id may have replaced it.
    if (found != pending_.end() && found->second == reply) pending_.erase(found);
  };

  if (auto emitted = emit(contract::record_json(request)); !emitted) {
    remove_pending();
    return build_cli_response(request_id, "DESKTOP_RELAY_FAILED", emitted.error());
  }

  std::optional<json::SortedJson> answer;
  {
    std::unique_lock lock(reply->mutex);
    // The predicate covers both a spurious wake and an answer that came before the wait began.
    reply->arrived.wait_for(lock, timeout, [&] { return reply->answer.has_value(); });
    answer = std::move(reply->answer);
    reply->receiver_gone = true;
  }
  remove_pending();
  if (!answer) {
    return build_cli_response(request_id, "DESKTOP_RELAY_TIMEOUT", "Desktop did not answer within 30 seconds.");
  }
  return std::move(*answer);
}

Status AttachedControlRelay::resolve(const std::string& request_id, json::SortedJson answer) {
  std::shared_ptr<Reply> reply;
  {
    std::lock_guard lock(mutex_);
    auto found = pending_.find(request_id);
    if (found == pending_.end()) return fail("attached request " + request_id + " is not pending");
    reply = std::move(found->second);
    pending_.erase(found);
  }
  {
    std::lock_guard lock(reply->mutex);
    if (reply->receiver_gone) return fail("attached request " + request_id + " receiver closed");
    reply->answer = std::move(answer);
  }
  reply->arrived.notify_one();
  return {};
}

void AttachedControlRelay::mark_page_ready(const std::string& page) {
  std::lock_guard lock(mutex_);
  // A page that reports again moves to the newest place and is listed once.
  std::erase(ready_pages_, page);
  ready_pages_.push_back(page);
  if (ready_pages_.size() > kRememberedPages) ready_pages_.erase(ready_pages_.begin());
}

std::vector<std::string> AttachedControlRelay::ready_pages() const {
  std::lock_guard lock(mutex_);
  return {ready_pages_.rbegin(), ready_pages_.rend()};
}

}  // namespace vrl::attached

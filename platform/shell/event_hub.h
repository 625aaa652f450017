#pragma once
// The two events the program pushes to the page ("vrl-control-request",
// "vrl-update-progress") fan out here to every open event stream.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/blocking_queue.h"
#include "platform/json_fwd.h"

namespace vrl::shell {

// One subscriber's queue of server-sent-event blocks.
class EventStream {
 public:
  // A page that stops reading must not make the program hold events
  // forever: beyond this many, the oldest block goes.
  static constexpr std::size_t kMaxQueuedBlocks = 4096;

  // `changed` is called, on the publishing or closing thread, after each
  // block is queued and when the stream closes: a reader that does not wait
  // in next() learns there that it has something to do.
  explicit EventStream(std::function<void()> changed = {}) : changed_(std::move(changed)) {}

  // The next block ("event: <name>\ndata: <json>\n\n"), or nothing when
  // `wait` passes first. A closed stream still hands over the blocks queued
  // before its close, then nothing.
  std::optional<std::string> next(std::chrono::milliseconds wait);
  bool closed() const;
  // next() would answer at once: a block is queued, or the stream is closed.
  bool ready() const;

 private:
  friend class EventHub;
  void push(const std::string& block);
  void close();

  BlockingQueue<std::string> blocks_{kMaxQueuedBlocks, WhenFull::drop_oldest};
  std::function<void()> changed_;
};

class EventHub {
 public:
  // `page` is the name the page gave its stream (empty: none), so one event
  // can go to one page when several are open. `changed`: see EventStream.
  std::shared_ptr<EventStream> subscribe(std::string page = {}, std::function<void()> changed = {});
  // Delivers to every stream open now; a hub without streams drops it.
  void publish(std::string_view name, const json::Json& data);
  // Delivers to the open streams named `page`; false when there is none.
  bool publish_to(std::string_view page, std::string_view name, const json::Json& data);
  bool closed();
  // Ends every stream; later subscriptions start closed.
  void close();

 private:
  struct Subscriber {
    std::string page;
    std::weak_ptr<EventStream> stream;
  };
  std::mutex mutex_;
  std::vector<Subscriber> streams_;
  bool closed_ = false;
};

// The text of one event as the stream carries it.
std::string format_event_block(std::string_view name, const json::Json& data);

}  // namespace vrl::shell

#pragma once
// Event streams with nothing to send, kept beside the bridge's loop until
// they have something to do: a block their hub queued (or their close), the
// time for a keep-alive comment, or their client hanging up. A waiting
// stream costs no thread, so open pages, however many, leave every request
// thread to commands, and a page that went away is let go as soon as its
// connection says so. Used on the loop thread alone, but for the notifier.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/shell/event_hub.h"

namespace vrl::shell {

class IdleEventStreams {
 public:
  using Clock = std::chrono::steady_clock;

  // Why a waiting stream has something to do.
  enum class Due {
    ready,       // a block is queued for it, or it closed
    keep_alive,  // its keep-alive comment is due
    hung_up,     // its client closed the connection
  };
  struct Woken {
    void* key;
    Due why;
  };

  // `wake_fd`: the loop's eventfd, which the notifier writes to (through a
  // copy of it this keeps).
  explicit IdleEventStreams(int wake_fd);
  ~IdleEventStreams();
  IdleEventStreams(const IdleEventStreams&) = delete;
  IdleEventStreams& operator=(const IdleEventStreams&) = delete;

  // False when the system gave none of what it needs.
  bool usable() const;

  // For EventHub::subscribe: on any thread, and safe to call after this
  // object is gone, it has the waiting streams looked at on the loop's next
  // turn and wakes the loop.
  std::function<void()> notifier() const;
  // A stream with nothing to send waits, under `key`, on the connection's
  // socket `fd`, until `keep_alive` from now at most.
  void wait(void* key, std::shared_ptr<const EventStream> stream, int fd, Clock::duration keep_alive);
  // The request under `key` ended: it waits no more.
  void forget(void* key);

  // Turns readable when a waiting stream's client hangs up: for the loop's poll.
  int hangups_fd() const { return hangups_fd_; }
  // When the first keep-alive comment is due, if any stream waits.
  std::optional<Clock::time_point> next_keep_alive() const;
  // The streams that have something to do by `now`, which wait no more.
  // Hang-ups are looked for only when the loop's poll found hangups_fd()
  // readable; one that comes later keeps it readable for the next turn.
  std::vector<Woken> take_due(Clock::time_point now, bool hangups_readable);
  // Every waiting stream, which waits no more (the bridge is ending).
  std::vector<void*> take_all();

 private:
  struct Signal;
  struct Waiting {
    std::shared_ptr<const EventStream> stream;
    int fd = -1;
    Clock::time_point keep_alive_at;
  };

  void stop_watching(int fd) const;

  std::shared_ptr<Signal> signal_;
  int hangups_fd_ = -1;
  std::unordered_map<void*, Waiting> waiting_;
};

}  // namespace vrl::shell

#include "platform/shell/idle_event_streams.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <utility>

namespace vrl::shell {

// What a hub's thread tells the loop: shared with every notifier, so that
// one called as the bridge ends writes to its own copy of the eventfd,
// never to a descriptor closed and given to something else.
struct IdleEventStreams::Signal {
  int fd = -1;
  std::atomic<bool> raised{false};

  explicit Signal(int wake_fd) : fd(::fcntl(wake_fd, F_DUPFD_CLOEXEC, 0)) {}
  ~Signal() {
    if (fd >= 0) ::close(fd);
  }
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  void raise() {
    raised = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(fd, &one, sizeof one);
  }
};

IdleEventStreams::IdleEventStreams(int wake_fd)
    : signal_(std::make_shared<Signal>(wake_fd)), hangups_fd_(::epoll_create1(EPOLL_CLOEXEC)) {}

IdleEventStreams::~IdleEventStreams() {
  if (hangups_fd_ >= 0) ::close(hangups_fd_);
}

bool IdleEventStreams::usable() const { return signal_->fd >= 0 && hangups_fd_ >= 0; }

std::function<void()> IdleEventStreams::notifier() const {
  return [signal = signal_] { signal->raise(); };
}

void IdleEventStreams::wait(void* key, std::shared_ptr<const EventStream> stream, int fd, Clock::duration keep_alive) {
  // Only the peer's end of the connection is watched: a client of a stream
  // sends nothing more, so anything else would be a page's next request,
  // which the library reads once the stream has ended.
  epoll_event watched{};
  watched.events = EPOLLRDHUP;
  watched.data.ptr = key;
  ::epoll_ctl(hangups_fd_, EPOLL_CTL_ADD, fd, &watched);
  // A block queued since the stream was last looked at has raised the
  // signal, which only the loop's next turn clears: it is seen then.
  waiting_[key] = Waiting{std::move(stream), fd, Clock::now() + keep_alive};
}

void IdleEventStreams::forget(void* key) {
  auto found = waiting_.find(key);
  if (found == waiting_.end()) return;
  stop_watching(found->second.fd);
  waiting_.erase(found);
}

std::optional<IdleEventStreams::Clock::time_point> IdleEventStreams::next_keep_alive() const {
  std::optional<Clock::time_point> next;
  for (const auto& [_, waiting] : waiting_) {
    if (!next || waiting.keep_alive_at < *next) next = waiting.keep_alive_at;
  }
  return next;
}

std::vector<IdleEventStreams::Woken> IdleEventStreams::take_due(Clock::time_point now, bool hangups_readable) {
  std::vector<Woken> woken;
  if (waiting_.empty()) return woken;
  std::array<epoll_event, 64> hangups{};
  while (hangups_readable) {
    const int count = ::epoll_wait(hangups_fd_, hangups.data(), static_cast<int>(hangups.size()), 0);
    for (int i = 0; i < count; ++i) {
      void* key = hangups[static_cast<std::size_t>(i)].data.ptr;
      if (waiting_.contains(key)) {
        forget(key);
        woken.push_back({key, Due::hung_up});
      }
    }
    if (count < static_cast<int>(hangups.size())) break;
  }
  // Cleared before the streams are looked at: a block queued meanwhile
  // raises it again, for the next turn.
  const bool changed = signal_->raised.exchange(false);
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    const Due why = changed && it->second.stream->ready() ? Due::ready : Due::keep_alive;
    if (why == Due::ready || now >= it->second.keep_alive_at) {
      woken.push_back({it->first, why});
      stop_watching(it->second.fd);
      it = waiting_.erase(it);
    } else {
      ++it;
    }
  }
  return woken;
}

std::vector<void*> IdleEventStreams::take_all() {
  std::vector<void*> all;
  for (const auto& [key, waiting] : waiting_) {
    stop_watching(waiting.fd);
    all.push_back(key);
  }
  waiting_.clear();
  return all;
}

void IdleEventStreams::stop_watching(int fd) const { ::epoll_ctl(hangups_fd_, EPOLL_CTL_DEL, fd, nullptr); }

}  // namespace vrl::shell

/*
 * Parks connections on one thread until scan_request_head finds a whole head in their bytes, then
 * passes descriptor and bytes to the ready callback. Other threads reach the gate through the
 * admitted list and the stopping flag, both under the mutex, and an eventfd that ends the poll;
 * the waiting queue belongs to the gate thread and needs no lock. Each round takes in new
 * connections, drops expired ones, polls the rest and reads those that have something.
 */
#include "platform/shell/request_gate.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/shell/thread_name.h"

namespace vrl::shell {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReceiveChunk = 16u * 1024u;
constexpr std::string_view kHeadTooLarge =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

struct Waiting {
  int fd;
  std::string received;
  // Set once at admission and not extended by arriving bytes, so a client that sends a little now
  // and then still runs out of time.
  Clock::time_point deadline;
};

}  // namespace

void close_connection(int fd) {
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

struct RequestGate::State {
  RequestLimits limits;
  HeadReady ready;
  int wake_fd = -1;
  std::mutex mutex;
  std::vector<Waiting> admitted;  // handed over by admit(), not yet polled
  bool stopping = false;
  std::thread thread;

  // Gate thread only.
  std::deque<Waiting> waiting;  // oldest first

  // The eventfd's counter stays readable until it is read, so a wake sent before the poll begins
  // is not lost.
  void wake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd, &one, sizeof one);
  }

  // A head complete or over its limits leaves the gate; true when it did.
  bool settle(Waiting& w) {
    const HeadProgress progress = scan_request_head(w.received, limits);
    switch (progress.scan) {
      case HeadScan::incomplete:
        return false;
      case HeadScan::complete:
        // The callback runs on the gate thread: while it works, no other connection is read or
        // expired.
        ready(w.fd, std::move(w.received));
        return true;
      case HeadScan::too_large:
      case HeadScan::too_many_lines:
        // A single non-blocking try, since a client that does not read must not stall the gate.
        [[maybe_unused]] auto n = ::send(w.fd, kHeadTooLarge.data(), kHeadTooLarge.size(),
                                         MSG_DONTWAIT | MSG_NOSIGNAL);
        close_connection(w.fd);
        return true;
    }
    return true;
  }

  // Reads what is there; true when the connection left the gate.
  bool receive(Waiting& w) {
    char buffer[kReceiveChunk];
    for (;;) {
      const ssize_t n = ::recv(w.fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        w.received.append(buffer, static_cast<std::size_t>(n));
        // Scanned after each chunk, so the limits are tested before more is read.
        if (settle(w)) return true;
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
      if (n < 0 && errno == EINTR) continue;
      close_connection(w.fd);  // closed by the client, or broken
      return true;
    }
  }

  void take_admitted() {
    std::vector<Waiting> fresh;
    {
      std::lock_guard lock(mutex);
      // Swapped out so that settle() runs without the lock; a callback that calls admit() would
      // otherwise deadlock.
      fresh.swap(admitted);
    }
    for (auto& w : fresh) {
      // Bytes that came with the connection may already be a whole head, and poll would not report
      // them again.
      if (settle(w)) continue;
      // At a limit of 256 the oldest leaves and the new one makes 256 again; a limit of 0 counts
      // as 1, so front() never meets an empty queue.
      if (waiting.size() >= std::max<std::size_t>(limits.max_waiting_connections, 1)) {
        close_connection(waiting.front().fd);
        waiting.pop_front();
      }
      waiting.push_back(std::move(w));
    }
  }

  void run() {
    name_current_thread("vrl-http-gate");
    std::vector<pollfd> polled;
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
      }
      take_admitted();
      const auto now = Clock::now();
      std::erase_if(waiting, [&](const Waiting& w) {
        if (w.deadline > now) return false;
        close_connection(w.fd);
        return true;
      });
      auto next = now + std::chrono::hours(1);
      for (const auto& w : waiting) next = std::min(next, w.deadline);

      polled.assign(1, pollfd{wake_fd, POLLIN, 0});
      for (const auto& w : waiting) polled.push_back(pollfd{w.fd, POLLIN, 0});
      // Rounded up: with 0.4 ms left, rounding down would give a timeout of 0 and spin until the
      // deadline.
      const auto wait_ms = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
      const int ready_count = ::poll(polled.data(), polled.size(), static_cast<int>(wait_ms));
      if (ready_count <= 0) continue;
      if (polled[0].revents != 0) {
        std::uint64_t count = 0;
        // Resets the counter; left unread, it would make every later poll return at once.
        [[maybe_unused]] auto n = ::read(wake_fd, &count, sizeof count);
      }
      // `waiting` is unchanged since `polled` was built from it.
      std::deque<Waiting> still;
      for (std::size_t i = 0; i < waiting.size(); ++i) {
        // Slot 0 is the eventfd, so connection i sits at i + 1.
        if (polled[i + 1].revents != 0 && receive(waiting[i])) continue;
        still.push_back(std::move(waiting[i]));
      }
      waiting.swap(still);
    }
    for (const auto& w : waiting) close_connection(w.fd);
    waiting.clear();
    std::lock_guard lock(mutex);
    for (const auto& w : admitted) close_connection(w.fd);
    admitted.clear();
  }
};

RequestGate::RequestGate(RequestLimits limits, HeadReady ready)
    : state_(std::make_shared<State>()) {
  state_->limits = limits;
  state_->ready = std::move(ready);
  state_->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Started last, because run() uses the fields above; the bare pointer holds since the destructor
  // joins before it lets go of the state.
  state_->thread = std::thread([state = state_.get()] { state->run(); });
}

RequestGate::~RequestGate() {
  stop();
  if (state_->thread.joinable()) state_->thread.join();
  if (state_->wake_fd >= 0) ::close(state_->wake_fd);
}

void RequestGate::admit(int fd, std::string received) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  {
    std::lock_guard lock(state_->mutex);
    // Tested and queued under one lock, so a connection is either in the list when the gate
    // empties it or closed below.
    if (!state_->stopping) {
      state_->admitted.push_back(
          Waiting{fd, std::move(received), Clock::now() + state_->limits.head_time});
      state_->wake();
      return;
    }
  }
  close_connection(fd);
}

void RequestGate::stop() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake();
}

}  // namespace vrl::shell

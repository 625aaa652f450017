#pragma once
// An unbounded multi-producer queue with one receiving end. It closes for
// the receiver when the last sender is gone, and for senders when the
// receiver is gone; queued items are dropped with the receiver, so their own
// reply channels close and their requesters stop waiting.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vrl::wg {

template <typename T>
class JobChannel {
  struct Core {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver_alive = true;
  };

 public:
  class Sender {
   public:
    Sender(const Sender& other) : core_(other.core_) { attach(); }
    Sender& operator=(const Sender&) = delete;
    ~Sender() { detach(); }

    // False, with the item dropped, when the receiving end is gone.
    bool send(T item) { return push(*core_, std::move(item)); }

   private:
    friend class JobChannel;
    explicit Sender(std::shared_ptr<Core> core) : core_(std::move(core)) { attach(); }
    void attach() {
      std::lock_guard lock(core_->mutex);
      ++core_->senders;
    }
    void detach() {
      {
        std::lock_guard lock(core_->mutex);
        --core_->senders;
      }
      core_->ready.notify_all();
    }
    std::shared_ptr<Core> core_;
  };

  // Sends for the receiving side itself (follow-up items of what it
  // received) without keeping the channel open: the receiver still ends once
  // the last Sender is gone.
  class Loopback {
   public:
    // False, with the item dropped, when the receiving end is gone.
    bool send(T item) const { return push(*core_, std::move(item)); }

   private:
    friend class JobChannel;
    explicit Loopback(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    std::shared_ptr<Core> core_;
  };

  class Receiver {
   public:
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() {
      std::deque<T> dropped;
      std::lock_guard lock(core_->mutex);
      core_->receiver_alive = false;
      dropped.swap(core_->queue);
      // `dropped` goes after the lock is released (declared first).
    }

    // Waits for the next item; none once the queue is empty and every
    // sender is gone.
    std::optional<T> receive() {
      std::unique_lock lock(core_->mutex);
      core_->ready.wait(lock, [&] { return !core_->queue.empty() || core_->senders == 0; });
      if (core_->queue.empty()) return std::nullopt;
      T item = std::move(core_->queue.front());
      core_->queue.pop_front();
      return item;
    }

    Loopback loopback() const { return Loopback(core_); }

   private:
    friend class JobChannel;
    explicit Receiver(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    std::shared_ptr<Core> core_;
  };

  // A new channel: its one sender and its one receiver.
  static std::pair<Sender, std::unique_ptr<Receiver>> open() {
    auto core = std::make_shared<Core>();
    return {Sender(core), std::unique_ptr<Receiver>(new Receiver(core))};
  }

 private:
  static bool push(Core& core, T item) {
    {
      std::lock_guard lock(core.mutex);
      if (!core.receiver_alive) return false;
      core.queue.push_back(std::move(item));
    }
    core.ready.notify_one();
    return true;
  }
};

}  // namespace vrl::wg

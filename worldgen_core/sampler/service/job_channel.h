#pragma once
// The job channel: many senders and one receiving end (shared by the
// workers) over the one blocking queue. It closes for the receiver when the
// last sender is gone, and for senders when the receiver is gone; queued
// items are dropped with the receiver, so their own reply channels close
// and their requesters stop waiting.
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/blocking_queue.h"

namespace vrl::wg {

template <typename T>
class JobChannel {
  struct Core {
    BlockingQueue<T> queue;
    std::mutex senders_mutex;
    std::size_t senders = 0;
  };

 public:
  class Sender {
   public:
    Sender(const Sender& other) : core_(other.core_) { attach(); }
    Sender& operator=(const Sender&) = delete;
    ~Sender() { detach(); }

    // False, with the item dropped, when the receiving end is gone.
    bool send(T item) { return core_->queue.push(std::move(item)); }

   private:
    friend class JobChannel;
    explicit Sender(std::shared_ptr<Core> core) : core_(std::move(core)) { attach(); }
    void attach() {
      std::lock_guard lock(core_->senders_mutex);
      ++core_->senders;
    }
    void detach() {
      std::lock_guard lock(core_->senders_mutex);
      if (--core_->senders == 0) core_->queue.close();
    }
    std::shared_ptr<Core> core_;
  };

  // Sends for the receiving side itself (follow-up items of what it
  // received) without keeping the channel open: the receiver still ends once
  // the last Sender is gone, and from then on these sends are refused too.
  class Loopback {
   public:
    // False, with the item dropped, when the channel is closed.
    bool send(T item) const { return core_->queue.push(std::move(item)); }

   private:
    friend class JobChannel;
    explicit Loopback(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    std::shared_ptr<Core> core_;
  };

  class Receiver {
   public:
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    // What is still queued is dropped here, outside the queue's lock.
    ~Receiver() { core_->queue.close_and_take(); }

    // Waits for the next item; none once the queue is empty and every
    // sender is gone.
    std::optional<T> receive() { return core_->queue.pop(); }
    // The next item if one is queued, without waiting.
    std::optional<T> try_receive() { return core_->queue.pop_for(std::chrono::milliseconds(0)); }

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
};

}  // namespace vrl::wg

#pragma once
// The one queue between threads: many producers, many consumers, first in
// first out. Unbounded, or bounded with a capacity and a rule for a full
// queue (the producer waits, or the oldest item makes room). Closing ends it
// for producers at once and for consumers once what is queued is taken.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace vrl {

enum class WhenFull : std::uint8_t {
  wait,         // the producer waits for room
  drop_oldest,  // the oldest queued item is dropped to make room
};

template <typename T>
class BlockingQueue {
 public:
  // A capacity of 0 means unbounded.
  explicit BlockingQueue(std::size_t capacity = 0, WhenFull when_full = WhenFull::wait)
      : capacity_(capacity), when_full_(when_full) {}
  BlockingQueue(const BlockingQueue&) = delete;
  BlockingQueue& operator=(const BlockingQueue&) = delete;

  // Queues `item`; false, with the item dropped, once the queue is closed.
  bool push(T item) {
    {
      std::unique_lock lock(mutex_);
      if (capacity_ != 0 && when_full_ == WhenFull::wait) {
        room_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
      }
      if (closed_) return false;
      if (capacity_ != 0 && items_.size() >= capacity_) items_.pop_front();
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
    return true;
  }

  // The next item, waiting for one; nothing once the queue is closed and
  // empty.
  std::optional<T> pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || !items_.empty(); });
    return take(lock);
  }

  // As pop(), but nothing also when `wait` passes first.
  std::optional<T> pop_for(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, wait, [&] { return closed_ || !items_.empty(); });
    return take(lock);
  }

  // No more items: producers are refused from now on, consumers take what
  // is queued and then get nothing. A second call does nothing.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
    room_.notify_all();
  }

  // Closes the queue and hands back what it held, for the caller to drop
  // outside the lock.
  std::deque<T> close_and_take() {
    std::deque<T> taken;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      taken.swap(items_);
    }
    ready_.notify_all();
    room_.notify_all();
    return taken;
  }

  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  bool empty() const {
    std::lock_guard lock(mutex_);
    return items_.empty();
  }

 private:
  std::optional<T> take(std::unique_lock<std::mutex>& lock) {
    if (items_.empty()) return std::nullopt;
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    lock.unlock();
    room_.notify_one();
    return item;
  }

  const std::size_t capacity_;
  const WhenFull when_full_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace vrl

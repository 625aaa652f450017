#include "platform/shell/blocking_pool.h"

#include "platform/shell/thread_name.h"

namespace vrl::shell {

BlockingPool::BlockingPool(std::size_t max_threads) : max_threads_(max_threads ? max_threads : 1) {}

BlockingPool::~BlockingPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void BlockingPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    // A job waits only when every thread is busy and the ceiling is reached.
    if (idle_ < jobs_.size() && threads_.size() < max_threads_) {
      std::size_t index = threads_.size();
      threads_.emplace_back([this, index] { work(index); });
    }
  }
  wake_.notify_one();
}

void BlockingPool::work(std::size_t index) {
  name_current_thread("vrl-blocking-" + std::to_string(index));
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (jobs_.empty()) return;  // stopping and nothing left
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace vrl::shell

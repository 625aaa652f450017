/*
 * Jobs pass through one shared queue to threads that submit() adds while unfinished jobs outnumber
 * them; destruction closes the queue and joins them.
 */
#include "platform/shell/blocking_pool.h"

#include "platform/shell/thread_name.h"

namespace vrl::shell {

std::string describe_failed_job(std::exception_ptr thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::exception& error) {
    return std::string("job failed: ") + error.what();
  } catch (...) {
    return "job failed with an unknown error";
  }
}

BlockingPool::BlockingPool(std::size_t max_threads) : max_threads_(max_threads ? max_threads : 1) {}

BlockingPool::~BlockingPool() {
  jobs_.close();  // the threads run what is queued, then end
  for (auto& thread : threads_) thread.join();
}

void BlockingPool::submit(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  if (!jobs_.push(std::move(job))) return;
  ++unfinished_;
  // With a ceiling of 2, a second job submitted while the first runs starts thread 1, and a third
  // only queues.
  if (unfinished_ > threads_.size() && threads_.size() < max_threads_) {
    std::size_t index = threads_.size();
    threads_.emplace_back([this, index] { work(index); });
  }
}

void BlockingPool::work(std::size_t index) {
  name_current_thread("vrl-blocking-" + std::to_string(index));
  while (auto job = jobs_.pop()) {
    (*job)();
    // Taken only after the job returns, so a job can itself submit without deadlocking.
    std::lock_guard lock(mutex_);
    --unfinished_;
  }
}

}  // namespace vrl::shell

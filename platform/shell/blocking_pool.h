#pragma once
// The pool on which command tasks run their file, CPU and process work, so
// that no request thread is held by more than waiting. Threads are started on
// demand up to a ceiling and kept once started; they are named
// "vrl-blocking-{n}".
#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/blocking_queue.h"
#include "platform/result.h"

namespace vrl::shell {

// What a job that threw threw: "job failed: " and its text.
std::string describe_failed_job(std::exception_ptr thrown);

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads = 64);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  void submit(std::function<void()> job);

  // Runs `job` on the pool and waits for it. A job that throws yields the
  // description of what it threw, which the caller puts behind its own text
  // (for example "sampler task join failed: ").
  template <typename F>
  auto run(F&& job) -> Result<std::invoke_result_t<F>> {
    using T = std::invoke_result_t<F>;
    // The job's result goes through a promise rather than a packaged_task:
    // GCC 12 wrongly reports the task's handling of a returned Result of a
    // vector as freeing a non-heap object (-Wfree-nonheap-object).
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> done = promise->get_future();
    submit([promise, job = std::forward<F>(job)]() mutable {
      try {
        if constexpr (std::is_void_v<T>) {
          job();
          promise->set_value();
        } else {
          promise->set_value(job());
        }
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
    try {
      if constexpr (std::is_void_v<T>) {
        done.get();
        return {};
      } else {
        return done.get();
      }
    } catch (...) {
      return fail(describe_failed_job(std::current_exception()));
    }
  }

 private:
  void work(std::size_t index);

  std::size_t max_threads_;
  BlockingQueue<std::function<void()>> jobs_;
  std::mutex mutex_;  // guards threads_ and unfinished_
  std::vector<std::thread> threads_;
  // Jobs submitted and not yet finished: while there are more of them than
  // threads, a job would wait, so a new thread starts (up to the ceiling).
  std::size_t unfinished_ = 0;
};

}  // namespace vrl::shell

#pragma once
// The pool on which command tasks run their file, CPU and process work, so
// that no request thread is held by more than waiting. Threads are started on
// demand up to a ceiling and kept once started; they are named
// "vrl-blocking-{n}".
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/result.h"

namespace vrl::shell {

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
    auto task = std::make_shared<std::packaged_task<T()>>(std::forward<F>(job));
    std::future<T> done = task->get_future();
    submit([task] { (*task)(); });
    try {
      if constexpr (std::is_void_v<T>) {
        done.get();
        return {};
      } else {
        return done.get();
      }
    } catch (const std::exception& error) {
      return fail(std::string("job failed: ") + error.what());
    } catch (...) {
      return fail("job failed with an unknown error");
    }
  }

 private:
  void work(std::size_t index);

  std::size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace vrl::shell

#pragma once
// The blocking job of a preview command: the job's own failure text passes
// through unchanged; a job that ends without a result (it threw) answers
// "sampler task join failed: " and the description of what it threw.
#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include "app/blocking_job.h"
#include "platform/result.h"
#include "platform/shell/blocking_pool.h"

namespace vrl::app {

inline constexpr char kSamplerJoinFailed[] = "sampler task join failed: ";

// `job` returns a Result<T>; so does this.
template <typename F>
auto run_sampler_job(shell::BlockingPool& pool, F&& job) -> std::invoke_result_t<F> {
  return run_blocking(pool, kSamplerJoinFailed, std::forward<F>(job));
}

// The same job run on the calling thread, for a job that only waits for a
// sampler worker: a pool thread would add a hand-off and one more thread
// that does nothing but wait.
template <typename F>
auto run_sampler_job_here(F&& job) -> std::invoke_result_t<F> {
  try {
    return std::forward<F>(job)();
  } catch (...) {
    return fail(kSamplerJoinFailed + shell::describe_failed_job(std::current_exception()));
  }
}

}  // namespace vrl::app

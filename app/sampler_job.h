#pragma once
// The blocking job of a preview command: the job's own failure text passes
// through unchanged; a job that ends without a result (it threw) answers
// "sampler task join failed: " and the pool's description.
#include <string>
#include <type_traits>
#include <utility>

#include "platform/result.h"
#include "platform/shell/blocking_pool.h"

namespace vrl::app {

inline constexpr char kSamplerJoinFailed[] = "sampler task join failed: ";

// `job` returns a Result<T>; so does this.
template <typename F>
auto run_sampler_job(shell::BlockingPool& pool, F&& job) -> std::invoke_result_t<F> {
  auto ran = pool.run(std::forward<F>(job));
  if (!ran) return fail(kSamplerJoinFailed + ran.error());
  return std::move(*ran);
}

}  // namespace vrl::app

#pragma once
// A command task's blocking job: the job's own failure text passes through
// unchanged; a job that ends without a result (it threw) answers the
// command's fixed prefix and the pool's description.
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/result.h"
#include "platform/shell/blocking_pool.h"

namespace vrl::app {

// `job` returns a Result<T>; so does this.
template <typename F>
auto run_blocking(shell::BlockingPool& pool, std::string_view prefix, F&& job) -> std::invoke_result_t<F> {
  auto ran = pool.run(std::forward<F>(job));
  if (!ran) return fail(std::string(prefix) + ran.error());
  return std::move(*ran);
}

}  // namespace vrl::app

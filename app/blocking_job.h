#pragma once
// A command task's hand-off to the blocking pool.
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/result.h"
#include "platform/shell/blocking_pool.h"

namespace vrl::app {

// The blocking job's own failure passes through; a job that ended without a
// result answers `prefix` and the pool's description.
template <typename F>
auto run_blocking(shell::BlockingPool& pool, std::string_view prefix, F&& job) -> std::invoke_result_t<F> {
  auto ran = pool.run(std::forward<F>(job));
  if (!ran) return fail(std::string(prefix) + ran.error());
  return std::move(*ran);
}

}  // namespace vrl::app

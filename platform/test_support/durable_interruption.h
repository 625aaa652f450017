#pragma once
// Simulated crashes of durable writes: while alive, `stop_at` is asked at
// each point of a write on this thread; when it answers true the write stops
// there, leaving the files exactly as they are.
#include <functional>
#include <utility>

#include "platform/shell/durable_write_points.h"

namespace vrl::shell {

class ScopedDurableInterruption {
 public:
  explicit ScopedDurableInterruption(std::function<bool(DurablePoint)> stop_at)
      : previous_(std::move(durable_write_hook())) {
    durable_write_hook() = std::move(stop_at);
  }
  ~ScopedDurableInterruption() { durable_write_hook() = std::move(previous_); }
  ScopedDurableInterruption(const ScopedDurableInterruption&) = delete;
  ScopedDurableInterruption& operator=(const ScopedDurableInterruption&) = delete;

 private:
  std::function<bool(DurablePoint)> previous_;
};

}  // namespace vrl::shell

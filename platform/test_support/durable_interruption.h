#pragma once
// Simulated crashes of durable writes: while alive, `stop_at` is asked at
// each point of a write on this thread; when it answers true the write stops
// there, leaving the files exactly as they are. And a simulated file system
// without hard links.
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

// While alive, every hard link a durable write on this thread asks for fails
// with `error`, as on a file system without links.
class ScopedLinkRefusal {
 public:
  explicit ScopedLinkRefusal(int error) : previous_(durable_link_refusal()) { durable_link_refusal() = error; }
  ~ScopedLinkRefusal() { durable_link_refusal() = previous_; }
  ScopedLinkRefusal(const ScopedLinkRefusal&) = delete;
  ScopedLinkRefusal& operator=(const ScopedLinkRefusal&) = delete;

 private:
  int previous_;
};

}  // namespace vrl::shell

/*
 * Blocks run() on a flag that stays set, so an earlier quit() still ends it.
 */
#include "app/event_loop.h"

namespace vrl::app {

void HeadlessLoop::run() {
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [this] { return quit_; });
}

void HeadlessLoop::quit() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  ended_.notify_all();
}

}  // namespace vrl::app

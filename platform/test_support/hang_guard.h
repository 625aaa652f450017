#pragma once
// Waits of the tests for the event they need, bounded by the one guard
// against a hang (kHangGuard); a wait that gives up names what it awaited.
#include <gtest/gtest.h>

#include <chrono>
#include <string_view>
#include <thread>

#include "platform/test_support/test_support.h"

namespace vrl::testing {

// When a wait that starts now gives up.
inline std::chrono::steady_clock::time_point hang_deadline() { return std::chrono::steady_clock::now() + kHangGuard; }

// The failure of a wait that gave up.
inline ::testing::AssertionResult gave_up_waiting_for(std::string_view what) {
  return ::testing::AssertionFailure() << "gave up after " << kHangGuard.count() << " s waiting for " << what;
}

// Checks `done` every few milliseconds until it holds.
template <class Done>
::testing::AssertionResult wait_until(std::string_view what, Done&& done) {
  const auto deadline = hang_deadline();
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return gave_up_waiting_for(what);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ::testing::AssertionSuccess();
}

}  // namespace vrl::testing

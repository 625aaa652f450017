/*
 * Checks that PoisonLock breaks for good once an exception unwinds through a live guard, and that
 * moved-from guards and guards taken during unwinding leave it usable.
 */
#include "platform/poison_lock.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vrl {
namespace {

TEST(PoisonLock, BreaksOnlyWhenAFailureUnwindsThroughAHolder) {
  PoisonLock<int> lock("counter lock poisoned", 1);
  {
    auto guard = lock.lock();
    ASSERT_TRUE(guard.has_value());
    **guard += 1;
  }
  {
    auto moved = lock.lock();
    auto holder = std::move(*moved);  // the moved-from guard must not count as a holder
  }
  try {
    auto guard = lock.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  // The second attempt shows that a refused lock call does not clear the broken state.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto broken = lock.lock();
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error(), "counter lock poisoned");
  }
}

TEST(PoisonLock, AGuardTakenWhileUnwindingDoesNotBreakTheLock) {
  PoisonLock<int> lock("counter lock poisoned", 0);
  struct ReadsOnUnwind {
    PoisonLock<int>& lock;
    // This guard is taken and released while the exception is already in flight. A lock that only
    // asked at release whether an exception is active would break here.
    ~ReadsOnUnwind() { (void)lock.lock(); }
  };
  try {
    ReadsOnUnwind reader{lock};
    throw std::runtime_error("unrelated failure");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(lock.lock().has_value());
}

}  // namespace
}  // namespace vrl

#pragma once
// A value behind a mutex that remembers when a holder failed: once a failure
// unwinds through a held guard, every later attempt reports the lock's own
// text ("stack map lock poisoned", ...) for the life of the lock.
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "platform/result.h"

namespace vrl {

template <typename T>
class PoisonLock {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept = default;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ != nullptr && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) {
        owner_->poisoned_ = true;
      }
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class PoisonLock;
    explicit Guard(PoisonLock& owner)
        : lock_(owner.mutex_), owner_(&owner), exceptions_at_entry_(std::uncaught_exceptions()) {}
    std::unique_lock<std::mutex> lock_;
    PoisonLock* owner_;
    int exceptions_at_entry_;
  };

  template <typename... Args>
  explicit PoisonLock(std::string failure_text, Args&&... args)
      : failure_text_(std::move(failure_text)), value_(std::forward<Args>(args)...) {}
  PoisonLock(const PoisonLock&) = delete;
  PoisonLock& operator=(const PoisonLock&) = delete;

  // The guard, or the lock's failure text when an earlier holder failed.
  Result<Guard> lock() {
    Guard guard(*this);
    if (poisoned_) return fail(failure_text_);
    return Result<Guard>(std::move(guard));
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;  // read and written only with mutex_ held
  std::string failure_text_;
  T value_;
};

}  // namespace vrl

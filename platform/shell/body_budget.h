#pragma once
// The memory of all the request bodies the bridge holds at once, bounded
// together. Each request holds a share while its body is read and its
// command runs, and gives it back when it ends, however it ends. Used on the
// bridge's loop thread alone.
#include <cstdint>

namespace vrl::shell {

class BodyBudget {
 public:
  explicit BodyBudget(std::uint64_t total) : total_(total) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  // What the shares hold together.
  std::uint64_t held() const { return held_; }

  // One request's share; what it holds goes back when it is destroyed.
  class Share {
   public:
    explicit Share(BodyBudget& budget) : budget_(budget) {}
    ~Share() { hold(0); }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    // Holds `bytes` from now on, more or fewer than before; false, holding
    // what it held, when the shares together would pass the total.
    bool hold(std::uint64_t bytes);

   private:
    BodyBudget& budget_;
    std::uint64_t bytes_ = 0;
  };

 private:
  std::uint64_t total_;
  std::uint64_t held_ = 0;
};

}  // namespace vrl::shell

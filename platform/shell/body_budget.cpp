/*
 * Resizes one share against the common total, comparing by subtraction so the sum cannot wrap.
 */
#include "platform/shell/body_budget.h"

namespace vrl::shell {

bool BodyBudget::Share::hold(std::uint64_t bytes) {
  const std::uint64_t others = budget_.held_ - bytes_;
  if (bytes > budget_.total_ - others) return false;
  budget_.held_ = others + bytes;
  bytes_ = bytes;
  return true;
}

}  // namespace vrl::shell

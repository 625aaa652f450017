#pragma once
// What the bounded memos hold, for tests of their bound: the memos
// themselves keep no count.
#include <cstddef>
#include <cstdint>

#include "worldgen_core/density/corner_memo.h"

namespace vrl::wg {

struct MemoProbe {
  template <std::size_t Arity, std::uint32_t SlotCount>
  static std::uint32_t held(const DirectMappedMemo<Arity, SlotCount>& memo) {
    if (!memo.slots_) return 0;
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < SlotCount; ++i) count += memo.slots_[i].used ? 1u : 0u;
    return count;
  }

  static std::uint32_t held(const CornerMemo& memo) { return held(memo.table_); }
};

}  // namespace vrl::wg

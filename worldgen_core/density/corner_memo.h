#pragma once
// The corner values of one interpolated node, keyed by the corner's three
// coordinates compared bit for bit. Bounded: a fixed number of slots, each
// holding the last corner that hashed to it, so memory stays flat however
// many tiles a worker samples. A corner's value depends only on its
// position, so a replaced corner is simply computed again, to the same bits.
#include <array>
#include <bit>
#include <cstdint>
#include <memory>

namespace vrl::wg {

class CornerMemo {
 public:
  static constexpr std::uint32_t kSlotCount = 4096;  // a power of two

  // The stored value of the corner, or nullptr. The last few corners are
  // looked at first: a column's probes walk its cells one after another, so
  // they mostly ask again for a corner just used, and those stay in a few
  // cache lines instead of the table's scattered slots.
  const double* find(double x, double y, double z) {
    if (!slots_) return nullptr;
    const Key key = make_key(x, y, z);
    for (const Slot& slot : recent_) {
      if (slot.used && same_key(slot.key, key)) return &slot.value;
    }
    const Slot& slot = slots_[slot_index(key)];
    if (slot.used && same_key(slot.key, key)) {
      remember(slot);
      return &slot.value;
    }
    return nullptr;
  }

  void store(double x, double y, double z, double value) {
    if (!slots_) slots_ = std::make_unique<Slot[]>(kSlotCount);
    const Key key = make_key(x, y, z);
    Slot& slot = slots_[slot_index(key)];
    slot.key = key;
    slot.value = value;
    slot.used = true;
    remember(slot);
  }

  // How many corners are held (for tests of the bound).
  std::uint32_t size() const {
    if (!slots_) return 0;
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < kSlotCount; ++i) count += slots_[i].used ? 1u : 0u;
    return count;
  }

 private:
  struct Key {
    std::uint64_t x = 0, y = 0, z = 0;
  };
  struct Slot {
    Key key;
    double value = 0.0;
    bool used = false;
  };

  static bool same_key(const Key& a, const Key& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

  void remember(const Slot& slot) {
    recent_[next_recent_] = slot;
    next_recent_ = (next_recent_ + 1) % kRecentCount;
  }

  static Key make_key(double x, double y, double z) {
    return {std::bit_cast<std::uint64_t>(x), std::bit_cast<std::uint64_t>(y), std::bit_cast<std::uint64_t>(z)};
  }
  // Corner coordinates are multiples of the cell size, whose low mantissa
  // bits are zero: a full avalanche mix brings the high bits down.
  static std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ULL;
    h ^= h >> 33;
    return h;
  }
  static std::uint32_t slot_index(const Key& key) {
    return static_cast<std::uint32_t>(mix(key.x ^ mix(key.y ^ mix(key.z)))) & (kSlotCount - 1);
  }

  static constexpr std::uint32_t kRecentCount = 4;

  std::unique_ptr<Slot[]> slots_;
  std::array<Slot, kRecentCount> recent_{};
  std::uint32_t next_recent_ = 0;
};

}  // namespace vrl::wg

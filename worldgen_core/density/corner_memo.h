#pragma once
// The corner values of one interpolated node, keyed by the corner's three
// coordinates compared bit for bit. Bounded: a fixed number of slots, each
// holding the last corner that hashed to it, so memory stays flat however
// many tiles a worker samples. A corner's value depends only on its
// position, so a replaced corner is simply computed again, to the same bits.
#include <bit>
#include <cstdint>
#include <memory>

namespace vrl::wg {

class CornerMemo {
 public:
  static constexpr std::uint32_t kSlotCount = 4096;  // a power of two

  // The stored value of the corner, or nullptr.
  const double* find(double x, double y, double z) const {
    if (!slots_) return nullptr;
    const Key key = make_key(x, y, z);
    const Slot& slot = slots_[slot_index(key)];
    if (slot.used && slot.key.x == key.x && slot.key.y == key.y && slot.key.z == key.z) return &slot.value;
    return nullptr;
  }

  void store(double x, double y, double z, double value) {
    if (!slots_) slots_ = std::make_unique<Slot[]>(kSlotCount);
    const Key key = make_key(x, y, z);
    Slot& slot = slots_[slot_index(key)];
    slot.key = key;
    slot.value = value;
    slot.used = true;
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

  std::unique_ptr<Slot[]> slots_;
};

}  // namespace vrl::wg

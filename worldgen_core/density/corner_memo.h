#pragma once
// Bounded memos of values keyed by a few coordinates compared bit for bit:
// a fixed number of slots, each holding the last key that hashed to it, so
// memory stays flat however many tiles a worker samples. The memoized
// values depend only on their keys, so a replaced entry is simply computed
// again, to the same bits.
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vrl::wg {

template <std::size_t Arity, std::uint32_t SlotCount>
class DirectMappedMemo {
  static_assert(std::has_single_bit(SlotCount));

 public:
  using Key = std::array<std::uint64_t, Arity>;
  struct Entry {
    Key key{};
    double value = 0.0;
    bool used = false;
  };

  template <typename... Coordinates>
  static Key key_of(Coordinates... coordinates) {
    static_assert(sizeof...(Coordinates) == Arity);
    return {std::bit_cast<std::uint64_t>(static_cast<double>(coordinates))...};
  }

  const Entry* find(const Key& key) const { return find(key, slot_index(key)); }

  // With the slot chosen by the caller (any function of the key).
  const Entry* find(const Key& key, std::uint32_t slot_index) const {
    if (!slots_) return nullptr;
    const Entry& slot = slots_[slot_index & (SlotCount - 1)];
    return slot.used && same_key(slot.key, key) ? &slot : nullptr;
  }

  // Word by word: an array comparison would call memcmp on the hot path.
  static bool same_key(const Key& a, const Key& b) {
    std::uint64_t differ = 0;
    for (std::size_t i = 0; i < Arity; ++i) differ |= a[i] ^ b[i];
    return differ == 0;
  }

  const Entry& store(const Key& key, double value) { return store(key, slot_index(key), value); }

  const Entry& store(const Key& key, std::uint32_t slot_index, double value) {
    if (!slots_) slots_ = std::make_unique<Entry[]>(SlotCount);
    Entry& slot = slots_[slot_index & (SlotCount - 1)];
    slot = {key, value, true};
    return slot;
  }

  // Coordinates are mostly multiples of a cell size, whose low mantissa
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
    std::uint64_t h = 0;
    for (std::size_t i = Arity; i-- > 0;) h = mix(key[i] ^ h);
    return static_cast<std::uint32_t>(h) & (SlotCount - 1);
  }

 private:
  friend struct MemoProbe;  // tests count the held entries (tests/memo_probe.h)
  std::unique_ptr<Entry[]> slots_;
};

// Where a coordinate lies among cells: the cell's origin and the fraction
// of the way across it.
struct CellPlace {
  double origin = 0.0;
  double fraction = 0.0;
};

// The corner values of one interpolated node, keyed by the corner's three
// coordinates.
class CornerMemo {
 public:
  // The place of x (or z) in its cell, from `place()` unless x is the last
  // one asked about.
  template <typename Place>
  CellPlace x_place(double x, Place place) {
    return last_x_.of(x, place);
  }
  template <typename Place>
  CellPlace z_place(double z, Place place) {
    return last_z_.of(z, place);
  }

  // A row of a map tile at 2.25 blocks per column touches about 3,000
  // corners of a node near the surface, and the next row reads half of them
  // again: with fewer slots most are evicted before then.
  static constexpr std::uint32_t kSlotCount = 16384;

  // The memo's level for a cell whose floor is `level` cell heights: any
  // integer serves; a huge or NaN one is 0.
  static std::int64_t level_of(double level) { return std::fabs(level) < 1e9 ? static_cast<std::int64_t>(level) : 0; }

  // The cell whose corners are asked for next, by its lowest corner and its
  // top height. Its corners found or computed since it was entered stay at
  // hand: a column's probes mostly stay in one cell for several heights, and
  // a fresh cell would cost a hashed look-up per corner. Moving to the cell
  // just below or above in the same column keeps the four shared corners.
  void enter_cell(double x0, double y0, double y1, double z0, std::int64_t level) {
    const Key key = Table::key_of(x0, y0, z0);
    if (Table::same_key(key, cell_)) return;
    level_ = static_cast<std::uint32_t>(level);
    const bool same_column = key[0] == cell_[0] && key[2] == cell_[2];
    std::uint32_t carried = 0;
    if (same_column && std::bit_cast<std::uint64_t>(y1) == cell_[1]) {
      carried = carry(kLowerCorners, 2u);  // one cell down: the old bottom is the new top
    } else if (same_column && key[1] == cell_top_) {
      carried = carry(kUpperCorners, ~2u);  // one cell up: the old top is the new bottom
    }
    cell_ = key;
    cell_top_ = std::bit_cast<std::uint64_t>(y1);
    known_ = carried;
  }

  // The stored value of corner `index` of the entered cell (bit 0 its x
  // side, bit 1 its y side, bit 2 its z side), at (x, y, z); or nullptr.
  const double* find(unsigned index, double x, double y, double z) {
    if (known_ & (1u << index)) return &cell_values_[index];
    const Table::Entry* entry = table_.find(Table::key_of(x, y, z), slot_of(index, x, z));
    return entry ? &keep(index, entry->value) : nullptr;
  }

  // The stored value of the corner at (x, y, z), `level` its height in
  // cell heights, without entering its cell; or nullptr. A value evicted
  // from the table is not found, even while its cell is entered.
  const double* peek(double x, double y, double z, std::int64_t level) const {
    const Table::Entry* entry = table_.find(Table::key_of(x, y, z), slot_at(static_cast<std::uint32_t>(level), x, z));
    return entry ? &entry->value : nullptr;
  }

  void store(unsigned index, double x, double y, double z, double value) {
    ++stored_;
    table_.store(Table::key_of(x, y, z), slot_of(index, x, z), value);
    keep(index, value);
  }

  // How many corner values were computed and stored (for benchmarks).
  std::uint64_t stored() const { return stored_; }

 private:
  friend struct MemoProbe;
  using Table = DirectMappedMemo<3, kSlotCount>;
  using Key = Table::Key;

  // The heights of one corner column lie side by side, kLevels of them:
  // a column's probes walk down it, and a neighbour reads it again soon.
  static constexpr std::uint32_t kLevels = 16;
  std::uint32_t slot_of(unsigned index, double x, double z) const {
    return slot_at(level_ + ((index & 2u) ? 1u : 0u), x, z);
  }
  static std::uint32_t slot_at(std::uint32_t level, double x, double z) {
    const auto column = static_cast<std::uint32_t>(
        Table::mix(std::bit_cast<std::uint64_t>(x) ^ Table::mix(std::bit_cast<std::uint64_t>(z))));
    return column * kLevels + (level & (kLevels - 1));
  }

  static constexpr unsigned kLowerCorners[4] = {0u, 1u, 4u, 5u};
  static constexpr unsigned kUpperCorners[4] = {2u, 3u, 6u, 7u};

  // Moves the known corners among `from` to index | 2 (mask 2) or index & ~2
  // (mask ~2); returns which of the moved-to corners are known.
  std::uint32_t carry(const unsigned (&from)[4], unsigned mask) {
    std::uint32_t moved = 0;
    for (const unsigned i : from) {
      if (!(known_ & (1u << i))) continue;
      const unsigned to = mask == 2u ? (i | 2u) : (i & mask);
      cell_values_[to] = cell_values_[i];
      moved |= 1u << to;
    }
    return moved;
  }

  const double& keep(unsigned index, double value) {
    known_ |= 1u << index;
    return cell_values_[index] = value;
  }

  struct LastPlace {
    std::uint64_t coordinate = 0;
    bool known = false;
    CellPlace place;

    template <typename Place>
    CellPlace of(double v, Place compute) {
      const auto bits = std::bit_cast<std::uint64_t>(v);
      if (!known || coordinate != bits) *this = {bits, true, compute()};
      return place;
    }
  };

  Table table_;
  LastPlace last_x_;
  LastPlace last_z_;
  Key cell_{};
  std::uint64_t cell_top_ = 0;
  std::uint32_t level_ = 0;  // the entered cell's bottom, in cell heights
  std::array<double, 8> cell_values_{};
  std::uint32_t known_ = 0;
  std::uint64_t stored_ = 0;
};

// Upper bounds of an interpolated node's argument over the corner heights
// of a span in one corner column, keyed by the column, the span's lowest
// and highest corner heights, the nesting depth they were asked at and how
// hard the noises were bounded. Neighbouring sample columns share corner
// columns, and the surface search asks every column about the same spans.
using CornerBoundMemo = DirectMappedMemo<6, 8192>;

}  // namespace vrl::wg

#pragma once
// The corner hashes a run of samples of one normal noise looked up last,
// per lane of the vector bodies. Neighbouring samples along a row mostly
// fall in the same lattice cell of an octave (a 256-cell row at 1:4 crosses
// a few cells of the low octaves), and a cell's hashes depend on nothing
// else, so a sample reuses them when its cell's low bytes match. The
// fractions and everything after them are computed per sample as before,
// so the values keep their bits. One memo serves one noise at one place in
// a program, and belongs to one thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vrl::wg {

// One entry of a vector body's octave lanes. AVX-512: per lane the key
// (x | y << 8 | z << 16 of the cell's low bytes) and the word of corner
// bytes. AVX2: four 32-bit keys in the first two words of `keys`, the 32
// corner bytes in `words`. All ones never matches a key.
struct alignas(64) CornerMemoEntry {
  std::array<std::uint64_t, 8> keys;
  std::array<std::uint64_t, 8> words;
};

inline constexpr CornerMemoEntry kEmptyCornerMemoEntry{{~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull}, {}};

class NoiseCornerMemo {
 public:
  // The entries for `owner` (a noise, or a group of noises sampled
  // together), emptied first when the memo last served another owner (or
  // none).
  [[gnu::always_inline]] CornerMemoEntry* entries_for(const void* owner, std::size_t count) {
    if (owner_ != owner || capacity_ < count) [[unlikely]]
      reset(owner, count);
    return entries_.data();
  }

 private:
  [[gnu::noinline]] void reset(const void* owner, std::size_t count) {
    entries_.assign(count, kEmptyCornerMemoEntry);
    owner_ = owner;
    capacity_ = count;
  }

  const void* owner_ = nullptr;
  std::size_t capacity_ = 0;
  std::vector<CornerMemoEntry> entries_;
};

}  // namespace vrl::wg

/*
 * Turns a 64-bit seed into a 128-bit generator state by mixing two offset copies of it.
 */
#include "worldgen_core/random/xoroshiro_random_source.h"

namespace vrl::wg {
namespace {

std::uint64_t mix_stafford13(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

}  // namespace

XoroshiroRandomSource xoroshiro_from_seed(std::int64_t seed) {
  const std::uint64_t low = static_cast<std::uint64_t>(seed) ^ 0x6A09E667F3BCC909ULL;
  // The sum may wrap. The nonzero offset keeps the two inputs different, and the mixer is
  // one-to-one, so the state words differ too.
  const std::uint64_t high = low + 0x9E3779B97F4A7C15ULL;
  return XoroshiroRandomSource(mix_stafford13(low), mix_stafford13(high));
}

}  // namespace vrl::wg

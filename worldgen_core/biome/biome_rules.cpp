/*
 * Maps quart positions to biomes by integer rules: a checkerboard indexed by the sum of its cell
 * coordinates, and the End's split into central island and outer biomes. For the End, a caller
 * takes the probe, evaluates erosion there itself and passes the value on for the id.
 */
#include "worldgen_core/biome/biome_rules.h"

#include "worldgen_core/random/java_math.h"

namespace vrl::wg {

const std::string& checkerboard_biome(const CheckerboardBiomeSource& source, std::int32_t qx, std::int32_t qz) {
  const int shift = static_cast<int>(static_cast<std::uint32_t>(source.shift) & 31u);
  const std::int64_t sum = static_cast<std::int64_t>(qx >> shift) + static_cast<std::int64_t>(qz >> shift);
  const std::int64_t size = static_cast<std::int64_t>(source.biomes.size());
  // The remainder keeps the sign of the sum: with two biomes, -1 % 2 is -1, which becomes 1.
  std::int64_t index = sum % size;
  if (index < 0) index += size;
  return source.biomes[static_cast<std::size_t>(index)];
}

std::optional<EndErosionProbe> end_erosion_probe(std::int32_t qx, std::int32_t qy, std::int32_t qz) {
  const std::int32_t chunk_x = wrapping_mul32(qx, 4) >> 4;
  const std::int32_t chunk_z = wrapping_mul32(qz, 4) >> 4;
  const std::int64_t cx = chunk_x;
  const std::int64_t cz = chunk_z;
  // Chunk 64 on an axis gives exactly 4096 and is still the island; the squares need 64 bits.
  if (cx * cx + cz * cz <= 4096) return std::nullopt;
  // Quart 300 lies in chunk 75, so x is (150 + 1) * 8 = 1208, the middle of blocks 1200 to 1215.
  return EndErosionProbe{wrapping_mul32(wrapping_add32(wrapping_mul32(chunk_x, 2), 1), 8), wrapping_mul32(qy, 4),
                         wrapping_mul32(wrapping_add32(wrapping_mul32(chunk_z, 2), 1), 8)};
}

std::string_view end_biome_for_erosion(double erosion) {
  if (erosion > 0.25) return "minecraft:end_highlands";
  if (erosion >= -0.0625) return "minecraft:end_midlands";
  if (erosion < -0.21875) return "minecraft:small_end_islands";
  return "minecraft:end_barrens";
}

}  // namespace vrl::wg

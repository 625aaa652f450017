#include "worldgen_core/noise/end_islands.h"

#include <cmath>

namespace vrl::wg {
namespace {

// The game's clamp keeps NaN: v < lo ? lo : min(v, hi), with Java's min.
float clamp_height(float value) {
  if (value < -100.0f) return -100.0f;
  if (std::isnan(value)) return value;
  return value < 80.0f ? value : 80.0f;
}

// Java's Math.max: NaN wins.
float java_max(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::nanf("");
  return a > b ? a : b;
}

}  // namespace

float end_islands_height(const SimplexNoise& noise, std::int32_t cell_x, std::int32_t cell_z) {
  // Integer division and remainder truncate toward zero, as the game's do.
  const std::int32_t center_x = cell_x / 2;
  const std::int32_t center_z = cell_z / 2;
  const std::int32_t rem_x = cell_x % 2;
  const std::int32_t rem_z = cell_z % 2;
  // The squared distance wraps as 32-bit int arithmetic far out.
  const std::int32_t distance_squared = wrapping_add32(wrapping_mul32(cell_x, cell_x), wrapping_mul32(cell_z, cell_z));
  float height = 100.0f - std::sqrt(static_cast<float>(distance_squared)) * 8.0f;
  height = clamp_height(height);
  for (int a = -12; a <= 12; ++a) {
    for (int b = -12; b <= 12; ++b) {
      const std::int64_t x = static_cast<std::int64_t>(center_x) + a;
      const std::int64_t z = static_cast<std::int64_t>(center_z) + b;
      if (x * x + z * z <= 4096) continue;
      if (!(simplex_noise_2d(noise, static_cast<double>(x), static_cast<double>(z)) < static_cast<double>(-0.9f)))
        continue;
      const float falloff =
          std::fmod(std::fabs(static_cast<float>(x)) * 3439.0f + std::fabs(static_cast<float>(z)) * 147.0f, 13.0f) +
          9.0f;
      const float h = static_cast<float>(rem_x - 2 * a);
      const float s = static_cast<float>(rem_z - 2 * b);
      const float island = clamp_height(100.0f - std::sqrt(h * h + s * s) * falloff);
      height = java_max(height, island);
    }
  }
  return height;
}

}  // namespace vrl::wg

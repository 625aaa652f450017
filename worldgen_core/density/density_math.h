#pragma once
// Arithmetic shared by evaluation and bounds: the game's min and max, the
// position inside an interpolation cell, the unary operations, the rarity of the weird scaled sampler, and the
// operations of the "moredfs:" kinds.
#include <cmath>
#include <utility>

#include "worldgen_core/density/density_function.h"

namespace vrl::wg::density_math {

// Position of a value inside its cell as a fraction of the cell size:
// ((v mod size) + size) mod size / size with the floating remainder. For
// whole numbers within 2^52 every step is exact, so the cell origin's
// difference gives the same value without the two divisions of fmod.
inline double cell_fraction(double v, double size, double origin) {
  if (v == std::trunc(v) && std::fabs(v) < 4503599627370496.0) return (v - origin) / size;
  return std::fmod(std::fmod(v, size) + size, size) / size;
}

// Java's Math.min / Math.max: NaN when either side is NaN; -0 below +0.
template <typename T>
inline T java_min(T a, T b) {
  if (a != a) return a;
  if (b != b) return b;
  if (a == 0 && b == 0) return std::signbit(a) ? a : b;
  return a < b ? a : b;
}
template <typename T>
inline T java_max(T a, T b) {
  if (a != a) return a;
  if (b != b) return b;
  if (a == 0 && b == 0) return std::signbit(a) ? b : a;
  return a > b ? a : b;
}

inline double apply_unary(UnaryOp op, double v) {
  switch (op) {
    case UnaryOp::abs:
      return std::fabs(v);
    case UnaryOp::square:
      return v * v;
    case UnaryOp::cube:
      return v * (v * v);
    case UnaryOp::half_negative:
      return v > 0.0 ? v : v * 0.5;
    case UnaryOp::invert:
      return 1.0 / v;
    case UnaryOp::quarter_negative:
      return v > 0.0 ? v : v * 0.25;
    case UnaryOp::squeeze: {
      const double c = v < -1.0 ? -1.0 : (v > 1.0 ? 1.0 : v);  // NaN stays NaN
      return c * c * c / -24.0 + 0.5 * c;
    }
  }
  std::unreachable();
}

inline double rarity(RarityMapper mapper, double v) {
  if (mapper == RarityMapper::type_2) {
    if (v < -0.75) return 0.5;
    if (v < -0.5) return 0.75;
    if (v < 0.5) return 1.0;
    return v < 0.75 ? 2.0 : 3.0;
  }
  if (v < -0.5) return 0.75;
  if (v < 0.0) return 1.0;
  return v < 0.5 ? 1.5 : 2.0;
}

inline double max_rarity(RarityMapper mapper) { return mapper == RarityMapper::type_2 ? 3.0 : 2.0; }

// Half away from zero on the upper side, as the mod's rounding does.
inline double round_half_up(double v) {
  if (!std::isfinite(v)) return v;
  const double f = std::floor(v);
  double r = (v - f >= 0.5) ? f + 1.0 : f;
  if (r == 0.0 && v < 0.0) r = -0.0;
  return r;
}

inline double apply_math_unary(MathUnaryOp op, double v) {
  switch (op) {
    case MathUnaryOp::negate:
      return -v;
    case MathUnaryOp::sqrt:
      return std::sqrt(v);
    case MathUnaryOp::ceil:
      return std::ceil(v);
    case MathUnaryOp::floor:
      return std::floor(v);
    case MathUnaryOp::round:
      return round_half_up(v);
    case MathUnaryOp::signum:
      return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : v);
    case MathUnaryOp::reciprocal:
      return 1.0 / v;
  }
  std::unreachable();
}

// A shift noise's value; `sample` takes the noise's position
// (normal_noise_sample, with or without a memo).
template <typename Sample>
inline double shift_noise_value(ShiftMode mode, double x, double y, double z, Sample sample) {
  switch (mode) {
    case ShiftMode::shift_a:
      return 4.0 * sample(x * 0.25, 0.0, z * 0.25);
    case ShiftMode::shift_b:
      return 4.0 * sample(z * 0.25, x * 0.25, 0.0);
    case ShiftMode::shift:
      return 4.0 * sample(x * 0.25, y * 0.25, z * 0.25);
  }
  std::unreachable();
}

inline double apply_math_two(MathTwoOperandOp op, double a, double b) {
  const double q = a / b;
  switch (op) {
    case MathTwoOperandOp::div:
      return q;
    case MathTwoOperandOp::floor_div:
      return std::floor(q);
    case MathTwoOperandOp::mod:
    case MathTwoOperandOp::rem:
      return a - std::trunc(q) * b;
    case MathTwoOperandOp::floor_mod:
      return a - std::floor(q) * b;
    case MathTwoOperandOp::ieee_rem:
      return a - b * round_half_up(q);
    case MathTwoOperandOp::subtract:
      return a - b;
  }
  std::unreachable();
}

}  // namespace vrl::wg::density_math

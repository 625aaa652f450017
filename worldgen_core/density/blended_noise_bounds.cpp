#include "worldgen_core/density/blended_noise_bounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "worldgen_core/noise/improved_noise.h"

namespace vrl::wg {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Below this an octave coordinate is not wrapped, so it is the product
// itself (see wrap_coordinate).
constexpr double kUnwrapped = 8388608.0;  // 2^23
// An octave crossing more lattice rows than this in the span is bounded
// by its magnitude: its weight is small anyway.
constexpr double kMostRows = 3.0;
// What one sample cannot exceed in magnitude (see the column bounds).
constexpr double kSampleMagnitude = 2.0;
// The rounding of a sample's few steps on values below 2 in magnitude,
// and of the fractions: far below this.
constexpr double kRounding = 1e-12;
// The limit noises' octaves below this rank weigh 4095 of 65535 (their
// magnitude adds 0.125 to the value's bound). Bounding more of them costs
// more than it gains.
constexpr std::size_t kFirstBoundedLimitRank = 12;
// Taller spans are left to the magnitude: they lie far above or below a
// surface, where it suffices.
constexpr double kTallestSpan = 128.0;
// The game's single-precision 1e-7 in the smear's floor, widened.
constexpr double kSmearNudge = static_cast<double>(1.0e-7f);

struct Span {
  double lo = kInfinity;
  double hi = -kInfinity;
  void add(double v) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
};

// The y fraction of the gradients over a part of the span in one lattice
// row: fy in [fy_lo, fy_hi], the octave's unscaled y in [y_lo, y_hi].
// With a smear step s the fraction is fy - floor(t / s + 1e-7) * s, t being
// the unscaled y when 0 <= y < fy and fy otherwise. For t = fy that lies in
// [0, s); for t = y it is (fy - y) plus something in [0, s), and fy - y is
// the row's offset from the octave's origin, the same all along the row.
Span gradient_fraction(double fy_lo, double fy_hi, double y_lo, double y_hi, double row_offset, double offset_error,
                       double smear) {
  if (smear == 0.0) return {fy_lo, fy_hi};
  const double below = kSmearNudge * smear + kRounding;
  Span g;
  const bool plain_fraction = y_lo < 0.0 || row_offset < offset_error;
  const bool from_height = y_hi >= 0.0 && row_offset > -offset_error;
  if (plain_fraction) {
    g.add(-below);
    g.add(std::min(smear, fy_hi) + kRounding);
  }
  if (from_height) {
    g.add(std::max(row_offset - offset_error, 0.0) - below);
    g.add(std::min(row_offset + offset_error + smear, fy_hi) + kRounding);
  }
  return g;
}

// One octave sampled with a smear at fixed octave x, z over octave heights
// [y_lo, y_hi] (before the octave's own offsets). False when the span
// crosses too many lattice rows.
bool smeared_octave_span(const ImprovedNoise& noise, double x, double z, double y_lo, double y_hi, double smear,
                         Span& out) {
  namespace detail = improved_noise_detail;
  const double sx = x + noise.x_offset;
  const double sz = z + noise.z_offset;
  const double sy_lo = y_lo + noise.y_offset;
  const double sy_hi = y_hi + noise.y_offset;
  const double flx = std::floor(sx);
  const double flz = std::floor(sz);
  const double first_row = std::floor(sy_lo);
  const double last_row = std::floor(sy_hi);
  if (!(last_row - first_row < kMostRows)) return false;  // NaN too
  // A tiny step would saturate the floor's int conversion.
  if (smear != 0.0 && !(smear >= 1e-8)) return false;
  const double fx = sx - flx;
  const double fz = sz - flz;
  const double u = detail::fade(fx);
  const double w = detail::fade(fz);
  // sy rounds y + offset: fy - y strays from the row's offset by that much.
  const double offset_error = (std::max(std::fabs(sy_lo), std::fabs(sy_hi)) + 1.0) * 0x1p-50;
  const auto ix = static_cast<std::uint32_t>(static_cast<std::int32_t>(flx));
  const auto iz = static_cast<std::uint32_t>(static_cast<std::int32_t>(flz));
  for (double row = first_row; row <= last_row; row += 1.0) {
    const double fy_lo = row == first_row ? sy_lo - row : 0.0;
    const double fy_hi = row == last_row ? sy_hi - row : 1.0;
    const Span g = gradient_fraction(fy_lo, fy_hi, y_lo, y_hi, noise.y_offset - row, offset_error, smear);
    const detail::CornerHashes h =
        detail::corner_hashes(noise, ix, static_cast<std::uint32_t>(static_cast<std::int32_t>(row)), iz);
    // Row j's blend along x and z of the corner dot products is
    // across_j + (gy - j) * rise_j: the x and z terms, and the gradients'
    // y parts times the gradient fraction. Corner (i, j, k) sits at
    // x + i, row + j, z + k: byte 4i + j + 2k.
    double across[2], rise[2];
    for (int j = 0; j < 2; ++j) {
      const auto flat = [&](int i, int k) {
        const Gradient& d = detail::kGradientOfByte[h.byte[4 * i + j + 2 * k]];
        return d.x * (fx - i) + d.z * (fz - k);
      };
      const auto up = [&](int i, int k) { return detail::kGradientOfByte[h.byte[4 * i + j + 2 * k]].y; };
      across[j] = detail::lerp(w, detail::lerp(u, flat(0, 0), flat(1, 0)), detail::lerp(u, flat(0, 1), flat(1, 1)));
      rise[j] = detail::lerp(w, detail::lerp(u, up(0, 0), up(1, 0)), detail::lerp(u, up(0, 1), up(1, 1)));
    }
    // The sample is bilinear in the fade of fy and the gradient fraction
    // (the same sum in another order, within rounding): its extremes over
    // the box lie at the box's corners.
    const double v_lo = detail::fade(fy_lo) - kRounding;
    const double v_hi = detail::fade(fy_hi) + kRounding;
    for (const double gy : {g.lo, g.hi}) {
      const double r0 = across[0] + gy * rise[0];
      const double r1 = across[1] + (gy - 1.0) * rise[1];
      out.add(detail::lerp(v_lo, r0, r1));
      out.add(detail::lerp(v_hi, r0, r1));
    }
  }
  out.lo -= kRounding;
  out.hi += kRounding;
  return std::isfinite(out.lo) && std::isfinite(out.hi);
}

// The sum over the octaves of one Perlin noise (by rank from the highest
// frequency: octave r is read at the coordinates times 2^-r and weighted
// by 2^r), sampled with the smear s * 2^-r.
// Octaves of rank below `first_bounded` are taken at their magnitude: they
// weigh too little for the work of bounding them.
template <std::size_t Ranks>
bool octave_sum_span(const PerlinNoise& perlin, const std::array<std::int8_t, Ranks>& by_rank,
                     std::size_t first_bounded, double x, double z, double y_lo, double y_hi, double smear, Span& sum) {
  sum = {0.0, 0.0};
  double f = 1.0;
  double weight = 1.0;
  for (std::size_t rank = 0; rank < Ranks; ++rank, f *= 0.5, weight *= 2.0) {
    const int slot = by_rank[rank];
    if (slot < 0) continue;
    Span octave{-kSampleMagnitude, kSampleMagnitude};
    if (rank >= first_bounded) {
      const double ox = x * f, oz = z * f, oy_lo = y_lo * f, oy_hi = y_hi * f;
      const bool unwrapped = std::max({std::fabs(ox), std::fabs(oz), std::fabs(oy_lo), std::fabs(oy_hi)}) < kUnwrapped;
      Span bounded;
      if (unwrapped && smeared_octave_span(perlin.octaves[slot].noise, ox, oz, oy_lo, oy_hi, smear * f, bounded)) {
        octave = bounded;
      }
    }
    sum.lo += octave.lo * weight;
    sum.hi += octave.hi * weight;
  }
  // The sums' own rounding, relative to their largest terms.
  const double margin = 1e-12 * (std::fabs(sum.lo) + std::fabs(sum.hi) + weight);
  sum.lo -= margin;
  sum.hi += margin;
  return std::isfinite(sum.lo) && std::isfinite(sum.hi);
}

}  // namespace

bool blended_noise_span(const BlendedNoise& noise, double x, double z, double y_lo, double y_hi, BlendedSpan& out) {
  // Over a taller span the octaves cross too many rows to gain much.
  if (!(y_hi - y_lo <= kTallestSpan)) return false;
  // As the sample: block coordinates times the multipliers.
  const double bx = x * noise.xz_multiplier;
  const double bz = z * noise.xz_multiplier;
  const double by_a = y_lo * noise.y_multiplier;
  const double by_b = y_hi * noise.y_multiplier;
  const double smear = noise.y_multiplier * noise.smear_scale_multiplier;
  const double smear_y = smear / noise.y_factor;
  // A negative smear or y factor turns the fractions around: not handled.
  if (!(smear >= 0.0 && smear_y >= 0.0 && std::isfinite(smear_y))) return false;
  // Products round monotonically: the span's ends bound every height's.
  const double by_lo = std::min(by_a, by_b), by_hi = std::max(by_a, by_b);
  // The value is one limit or a lerp between them, as the main noise's
  // blend says. Both limits are bounded: with its finest octaves at their
  // magnitude, a bound of the main noise hardly ever keeps the blend at one
  // end, and costs as much as a limit's.
  Span value;
  Span limit;
  for (const auto& [perlin, by_rank] : {std::pair{&noise.min_limit_noise, &noise.min_limit_by_rank},
                                        std::pair{&noise.max_limit_noise, &noise.max_limit_by_rank}}) {
    if (!octave_sum_span(*perlin, *by_rank, kFirstBoundedLimitRank, bx, bz, by_lo, by_hi, smear, limit)) return false;
    value.add(limit.lo), value.add(limit.hi);
  }
  // Over 512, then 128; the lerp's rounding stays far below the margin.
  const double lo = value.lo / 512.0 / 128.0;
  const double hi = value.hi / 512.0 / 128.0;
  const double margin = 1e-12 * std::max(std::fabs(lo), std::fabs(hi)) + 1e-300;
  out = {lo - margin, hi + margin};
  return std::isfinite(out.lo) && std::isfinite(out.hi);
}

}  // namespace vrl::wg

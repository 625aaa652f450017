#pragma once
// Eight improved-noise samples at once, one whole sample per AVX-512 lane,
// each lane with its own octave. Include only from code compiled for
// AVX-512 (functions with the VRL_AVX512_TARGET attribute), reached after a
// run-time check. Every lane does the scalar steps of improved_noise.h in
// the same order, with separate multiplies and adds, so each value has the
// same bits as the baseline path.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "worldgen_core/noise/gradient_table.h"
#include "worldgen_core/noise/noise_corner_memo.h"
#include "worldgen_core/noise/octave_lanes.h"

#define VRL_AVX512_TARGET gnu::target("avx512f,avx512bw,avx512dq,avx512vl")

namespace vrl::wg::improved_noise_wide_lanes {

#define VRL_AVX512 [[VRL_AVX512_TARGET, gnu::always_inline]] inline

// One component of the 16 gradient rows as doubles: rows 0 to 7, then 8 to
// 15, the two halves of a two-register table lookup that takes the low
// four bits of a permutation byte as its index.
struct alignas(64) ComponentRows {
  double row[16];
};

constexpr ComponentRows component_rows(double Gradient::*component) {
  ComponentRows rows{};
  for (std::size_t i = 0; i < 16; ++i) rows.row[i] = kGradients[i].*component;
  return rows;
}

inline constexpr ComponentRows kGradientX = component_rows(&Gradient::x);
inline constexpr ComponentRows kGradientY = component_rows(&Gradient::y);
inline constexpr ComponentRows kGradientZ = component_rows(&Gradient::z);

// GCC 12's plain forms of several AVX-512 intrinsics pass an uninitialised
// vector as the unused merge source and warn at every use; the zero-masked
// forms with every lane selected compile to the same instructions.
inline constexpr __mmask8 kEveryLane = 0xFF;

VRL_AVX512 __m512d floor_lanes(__m512d value) {
  return _mm512_maskz_roundscale_pd(kEveryLane, value, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
}

// Whole values known to fit, as 64-bit ints.
VRL_AVX512 __m512i whole_to_int64(__m512d whole) { return _mm512_maskz_cvttpd_epi64(kEveryLane, whole); }

// The floors of values whose floors fit, as 64-bit ints: one conversion
// rounding down, which need not wait for floor_lanes.
VRL_AVX512 __m512i floor_to_int64(__m512d value) {
  return _mm512_maskz_cvt_roundpd_epi64(kEveryLane, value, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
}

template <unsigned kBits>
VRL_AVX512 __m512i shift_right(__m512i value) {
  return _mm512_maskz_srli_epi64(kEveryLane, value, kBits);
}

// Lanes 2i and 2i + 1.
template <int kPair>
VRL_AVX512 __m128d lane_pair(__m512d value) {
  return _mm512_maskz_extractf64x2_pd(0x3, value, kPair);
}

// A field of the eight lanes.
VRL_AVX512 __m512d lanes_of(const std::array<double, 8>& field) { return _mm512_load_pd(field.data()); }

// The gradient component of every lane's corner: `hash` holds the corner's
// permutation byte in the low byte of each 64-bit lane (higher bits are
// ignored), and the lookup gives the table's -1, +0 or 1 exactly.
VRL_AVX512 __m512d component(const ComponentRows& rows, __m512i hash) {
  return _mm512_permutex2var_pd(_mm512_load_pd(rows.row), hash, _mm512_load_pd(rows.row + 8));
}

// The permutation bytes of the eight corners of eight cells, each in the
// low byte of its own vector's 64-bit lanes (the bytes above are ignored).
struct CornerHashes {
  __m512i c000, c001, c010, c011, c100, c101, c110, c111;
};

// The lanes' permutations, as the doubled tables corner_hashes in
// improved_noise.h indexes: lane l's table starts `at[l]` bytes into
// `tables`.
struct LanePermutations {
  const std::uint8_t* tables;
  const std::array<std::int64_t, 8>* at;
};

[[gnu::always_inline]] inline std::uint64_t load_pair(const std::uint8_t* at) {
  std::uint16_t two;
  std::memcpy(&two, at, sizeof two);
  return two;
}

// The low bytes of each lane's cell x, y and z packed into one word: all
// the hashing reads, so equal keys give equal corner bytes.
VRL_AVX512 __m512i cell_keys(__m512i cell_x, __m512i cell_y, __m512i cell_z) {
  const __m512i low_byte = _mm512_set1_epi64(255);
  const __m512i y = _mm512_maskz_slli_epi64(kEveryLane, _mm512_and_si512(cell_y, low_byte), 8);
  const __m512i z = _mm512_maskz_slli_epi64(kEveryLane, _mm512_and_si512(cell_z, low_byte), 16);
  return _mm512_or_si512(_mm512_and_si512(cell_x, low_byte), _mm512_or_si512(y, z));
}

// corner_hashes of improved_noise.h for lane `lane` and its cell key: the
// words (z0, z1) of the corners at aa, ab, ba and bb.
[[gnu::always_inline]] inline std::uint64_t corner_word(const LanePermutations& permutations, int lane,
                                                        std::uint64_t key) {
  const std::uint8_t* p = permutations.tables + (*permutations.at)[lane];
  const std::size_t x = key & 255u, y = (key >> 8) & 255u, z = key >> 16;
  const std::uint64_t px = load_pair(p + x);
  const std::uint64_t pa = load_pair(p + (px & 255u) + y);
  const std::uint64_t pb = load_pair(p + (px >> 8) + y);
  return load_pair(p + (pa & 255u) + z) | load_pair(p + (pa >> 8) + z) << 16 | load_pair(p + (pb & 255u) + z) << 32 |
         load_pair(p + (pb >> 8) + z) << 48;
}

VRL_AVX512 CornerHashes split_corner_words(__m512i w) {
  return {w,
          shift_right<8>(w),
          shift_right<16>(w),
          shift_right<24>(w),
          shift_right<32>(w),
          shift_right<40>(w),
          shift_right<48>(w),
          shift_right<56>(w)};
}

// corner_hashes of improved_noise.h in the first kHashedLanes lanes (the
// others get corner bytes 0), from the low byte of each lane's cell
// coordinates, lane by lane with scalar loads: eight-lane gathers measured
// slower.
template <int kHashedLanes>
VRL_AVX512 CornerHashes corner_hashes(const LanePermutations& permutations, __m512i cell_x, __m512i cell_y,
                                      __m512i cell_z) {
  alignas(64) std::uint64_t cells[8];
  _mm512_store_si512(cells, cell_keys(cell_x, cell_y, cell_z));
  alignas(64) std::uint64_t words[8] = {};
#pragma GCC unroll 8
  for (int lane = 0; lane < kHashedLanes; ++lane) words[lane] = corner_word(permutations, lane, cells[lane]);
  return split_corner_words(_mm512_load_si512(words));
}

// corner_hashes through a memo entry: only the lanes whose cell differs
// from the one the entry holds are hashed again (lanes past kHashedLanes
// keep whatever the entry holds; their values go unused).
template <int kHashedLanes>
VRL_AVX512 CornerHashes remembered_corner_hashes(const LanePermutations& permutations, __m512i cell_x, __m512i cell_y,
                                                 __m512i cell_z, CornerMemoEntry& memo) {
  constexpr __mmask8 kHashed = static_cast<__mmask8>((1u << kHashedLanes) - 1u);
  const __m512i keys = cell_keys(cell_x, cell_y, cell_z);
  unsigned stale = _mm512_mask_cmpneq_epu64_mask(kHashed, keys, _mm512_load_si512(memo.keys.data()));
  if (stale != 0) {
    _mm512_store_si512(memo.keys.data(), keys);
    do {
      const int lane = __builtin_ctz(stale);
      memo.words[lane] = corner_word(permutations, lane, memo.keys[lane]);
      stale &= stale - 1;
    } while (stale != 0);
  }
  return split_corner_words(_mm512_load_si512(memo.words.data()));
}

// (gx*dx + gy*dy) + gz*dz in every lane, for the corner with `hash`.
VRL_AVX512 __m512d dot(__m512i hash, __m512d dx, __m512d dy, __m512d dz) {
  const __m512d xy =
      _mm512_add_pd(_mm512_mul_pd(component(kGradientX, hash), dx), _mm512_mul_pd(component(kGradientY, hash), dy));
  return _mm512_add_pd(xy, _mm512_mul_pd(component(kGradientZ, hash), dz));
}

VRL_AVX512 __m512d fade(__m512d t) {
  return _mm512_mul_pd(
      _mm512_add_pd(_mm512_mul_pd(_mm512_sub_pd(_mm512_mul_pd(t, _mm512_set1_pd(6.0)), _mm512_set1_pd(15.0)), t),
                    _mm512_set1_pd(10.0)),
      _mm512_mul_pd(_mm512_mul_pd(t, t), t));
}

VRL_AVX512 __m512d lerp(__m512d t, __m512d a, __m512d b) {
  return _mm512_add_pd(a, _mm512_mul_pd(t, _mm512_sub_pd(b, a)));
}

// The y fractions the gradients see when the octave lowers them to a
// multiple of its y scale (the blended noise's octaves), lane by lane as
// improved_noise_detail::sample does; a lane whose scale is 0 keeps its
// fraction. Scales must be finite.
VRL_AVX512 __m512d lowered_y(__m512d fy, __m512d y_scale, __m512d y_max) {
  // From a scale of 2 up, t / y_scale + 1e-7 stays below 1 for every t in
  // [0, 1] (the fraction may round up to 1): the lowering is 0 * y_scale =
  // +0, which leaves the fraction as it is, so the division is skipped.
  const __mmask8 lowering = static_cast<__mmask8>(~_mm512_cmp_pd_mask(y_scale, _mm512_set1_pd(2.0), _CMP_GE_OQ) &
                                                  _mm512_cmp_pd_mask(y_scale, _mm512_setzero_pd(), _CMP_NEQ_UQ));
  if (lowering == 0) return fy;
  const __mmask8 use_max =
      _mm512_cmp_pd_mask(y_max, _mm512_setzero_pd(), _CMP_GE_OQ) & _mm512_cmp_pd_mask(y_max, fy, _CMP_LT_OQ);
  const __m512d t = _mm512_mask_blend_pd(use_max, fy, y_max);
  // The game adds the single-precision 1e-7, widened, then floors to an
  // int with Java's saturation (NaN to 0).
  const __m512d q = floor_lanes(_mm512_add_pd(_mm512_div_pd(t, y_scale), _mm512_set1_pd(static_cast<double>(1.0e-7f))));
  const __m512d ordered = _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(q, q, _CMP_ORD_Q), q);
  const __m512d clamped =
      _mm512_maskz_min_pd(kEveryLane, _mm512_maskz_max_pd(kEveryLane, ordered, _mm512_set1_pd(-2147483648.0)),
                          _mm512_set1_pd(2147483647.0));
  // Through an int and back, so that -0 becomes +0 as the int does.
  const __m512d steps = _mm512_cvtepi64_pd(whole_to_int64(clamped));
  return _mm512_mask_blend_pd(lowering, fy, _mm512_sub_pd(fy, _mm512_mul_pd(steps, y_scale)));
}

// Eight samples at (x, y, z) lane by lane (already wrapped, every cell
// known to fit in 32 bits), lane l from the octave with the offsets of
// `octaves` and lane l's permutation. kSmeared lowers the y fractions of the
// gradients by `y_scale` and `y_max` as lowered_y does; the fade always
// sees the plain fraction. With a memo entry the corner hashes go through
// it.
template <bool kSmeared, int kHashedLanes = 8>
VRL_AVX512 __m512d sample(const WideOctaveLanes& octaves, const LanePermutations& permutations, __m512d x, __m512d y,
                          __m512d z, __m512d y_scale, __m512d y_max, CornerMemoEntry* memo = nullptr) {
  const __m512d sx = _mm512_add_pd(x, lanes_of(octaves.x_offset));
  const __m512d sy = _mm512_add_pd(y, lanes_of(octaves.y_offset));
  const __m512d sz = _mm512_add_pd(z, lanes_of(octaves.z_offset));
  const __m512d flx = floor_lanes(sx);
  const __m512d fly = floor_lanes(sy);
  const __m512d flz = floor_lanes(sz);
  const __m512i cell_x = floor_to_int64(sx), cell_y = floor_to_int64(sy), cell_z = floor_to_int64(sz);
  const CornerHashes h = memo != nullptr
                             ? remembered_corner_hashes<kHashedLanes>(permutations, cell_x, cell_y, cell_z, *memo)
                             : corner_hashes<kHashedLanes>(permutations, cell_x, cell_y, cell_z);
  const __m512d fx = _mm512_sub_pd(sx, flx);
  const __m512d fy = _mm512_sub_pd(sy, fly);
  const __m512d fz = _mm512_sub_pd(sz, flz);
  __m512d gy = fy;
  if constexpr (kSmeared) gy = lowered_y(fy, y_scale, y_max);
  const __m512d one = _mm512_set1_pd(1.0);
  const __m512d fx1 = _mm512_sub_pd(fx, one);
  const __m512d gy1 = _mm512_sub_pd(gy, one);
  const __m512d fz1 = _mm512_sub_pd(fz, one);
  const __m512d u = fade(fx);
  const __m512d x00 = lerp(u, dot(h.c000, fx, gy, fz), dot(h.c100, fx1, gy, fz));
  const __m512d x10 = lerp(u, dot(h.c010, fx, gy1, fz), dot(h.c110, fx1, gy1, fz));
  const __m512d x01 = lerp(u, dot(h.c001, fx, gy, fz1), dot(h.c101, fx1, gy, fz1));
  const __m512d x11 = lerp(u, dot(h.c011, fx, gy1, fz1), dot(h.c111, fx1, gy1, fz1));
  const __m512d v = fade(fy);
  const __m512d w = fade(fz);
  return lerp(w, lerp(v, x00, x10), lerp(v, x01, x11));
}

// wrap_coordinate on every lane, without its short cut for small values
// (which the arithmetic leaves unchanged, -0 included: below 2^23 the
// period count is 0) and without its clamp (never reached within the
// wrapped reach the callers check).
VRL_AVX512 __m512d wrap_lanes(__m512d value) {
  constexpr double kPeriod = 33554432.0;
  const __m512d periods =
      floor_lanes(_mm512_add_pd(_mm512_mul_pd(value, _mm512_set1_pd(1.0 / kPeriod)), _mm512_set1_pd(0.5)));
  return _mm512_sub_pd(value, _mm512_mul_pd(periods, _mm512_set1_pd(kPeriod)));
}

#undef VRL_AVX512

}  // namespace vrl::wg::improved_noise_wide_lanes

#pragma once
// Four improved-noise samples at once, one whole sample per AVX2 lane, each
// lane with its own octave. Include only from code compiled for AVX2
// (functions with the avx2 target attribute), reached after a run-time
// check. Every lane does the scalar steps of improved_noise.h in the same
// order, with separate multiplies and adds, so each value has the same bits
// as the baseline path.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "worldgen_core/noise/gradient_table.h"
#include "worldgen_core/noise/improved_noise.h"
#include "worldgen_core/noise/noise_corner_memo.h"
#include "worldgen_core/noise/octave_lanes.h"

namespace vrl::wg::improved_noise_lanes {

#define VRL_AVX2 [[gnu::target("avx2"), gnu::always_inline]] inline

// One component of the 16 gradient rows as bytes (-1, 0 or 1), for a table
// lookup by the low four bits of a permutation byte; twice, once for each
// 128-bit half of a lookup.
struct alignas(32) ComponentBytes {
  std::int8_t row[32];
};

constexpr ComponentBytes component_bytes(double Gradient::*component) {
  ComponentBytes bytes{};
  for (std::size_t i = 0; i < 32; ++i) bytes.row[i] = static_cast<std::int8_t>(kGradients[i % 16].*component);
  return bytes;
}

inline constexpr ComponentBytes kGradientX = component_bytes(&Gradient::x);
inline constexpr ComponentBytes kGradientY = component_bytes(&Gradient::y);
inline constexpr ComponentBytes kGradientZ = component_bytes(&Gradient::z);

VRL_AVX2 __m256i byte_table(const ComponentBytes& table) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(table.row));
}

// A field of the four lanes.
VRL_AVX2 __m256d lanes_of(const std::array<double, 4>& field) { return _mm256_load_pd(field.data()); }

// Puts lane kLane's words into both faces. The two corners along z sit side
// by side in the permutation, so one 16-bit load takes both: per face, the
// words (z0, z1) of x0 for lanes 0 to 3, then of x1. The lane is a template
// argument because the word insert needs a constant position, which an
// unoptimised build does not fold from a loop counter.
template <int kLane>
VRL_AVX2 void insert_lane_words(const std::array<const std::uint8_t*, 4>& permutations, const std::uint8_t* cx,
                                const std::uint8_t* cy, const std::uint8_t* cz, __m128i& face0, __m128i& face1) {
  const std::uint8_t* p = permutations[kLane];
  const std::size_t y = cy[4 * kLane], z = cz[4 * kLane];
  const std::size_t a = p[cx[4 * kLane]] + y;
  const std::size_t b = p[cx[4 * kLane] + 1] + y;
  const auto along_z = [&](std::size_t corner) -> int {
    std::uint16_t two;
    std::memcpy(&two, p + corner + z, sizeof two);
    return two;
  };
  face0 = _mm_insert_epi16(face0, along_z(p[a]), kLane);
  face0 = _mm_insert_epi16(face0, along_z(p[b]), 4 + kLane);
  face1 = _mm_insert_epi16(face1, along_z(p[a + 1]), kLane);
  face1 = _mm_insert_epi16(face1, along_z(p[b + 1]), 4 + kLane);
}

// The permutation bytes of the eight corners of four cells, corner by
// corner with the four lanes side by side, in the order c000, c100, c001,
// c101 (the y = 0 face), then c010, c110, c011, c111: each eight bytes hold
// the two corners one lerp along x joins. `permutations` are the lanes'
// doubled permutations, indexed as corner_hashes does.
VRL_AVX2 __m256i corner_bytes(const std::array<const std::uint8_t*, 4>& permutations, __m128i cell_x, __m128i cell_y,
                              __m128i cell_z) {
  // The low byte of each cell is all the hashing reads.
  alignas(16) std::uint8_t cx[16], cy[16], cz[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(cx), cell_x);
  _mm_store_si128(reinterpret_cast<__m128i*>(cy), cell_y);
  _mm_store_si128(reinterpret_cast<__m128i*>(cz), cell_z);
  __m128i face0 = _mm_setzero_si128();
  __m128i face1 = _mm_setzero_si128();
  insert_lane_words<0>(permutations, cx, cy, cz, face0, face1);
  insert_lane_words<1>(permutations, cx, cy, cz, face0, face1);
  insert_lane_words<2>(permutations, cx, cy, cz, face0, face1);
  insert_lane_words<3>(permutations, cx, cy, cz, face0, face1);
  // In each face, from (z0, z1) per lane to the four lanes of each corner.
  const __m256i by_corner = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15, 0, 2, 4, 6, 8, 10,
                                             12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
  return _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(face0), face1, 1), by_corner);
}

// corner_bytes through a memo entry: when all four lanes' cells have the
// low bytes the entry holds, its bytes; else all four hashed again.
VRL_AVX2 __m256i remembered_corner_bytes(const std::array<const std::uint8_t*, 4>& permutations, __m128i cell_x,
                                         __m128i cell_y, __m128i cell_z, CornerMemoEntry& memo) {
  const __m128i low_byte = _mm_set1_epi32(255);
  const __m128i keys =
      _mm_or_si128(_mm_and_si128(cell_x, low_byte), _mm_or_si128(_mm_slli_epi32(_mm_and_si128(cell_y, low_byte), 8),
                                                                 _mm_slli_epi32(_mm_and_si128(cell_z, low_byte), 16)));
  auto* const held_keys = reinterpret_cast<__m128i*>(memo.keys.data());
  auto* const held_bytes = reinterpret_cast<__m256i*>(memo.words.data());
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(keys, _mm_load_si128(held_keys))) == 0xFFFF)
    return _mm256_load_si256(held_bytes);
  const __m256i bytes = corner_bytes(permutations, cell_x, cell_y, cell_z);
  _mm_store_si128(held_keys, keys);
  _mm256_store_si256(held_bytes, bytes);
  return bytes;
}

// The gradient components of the eight corners as bytes (-1, 0 or 1),
// laid out as corner_bytes gives them.
struct CornerComponentBytes {
  __m256i x, y, z;
};

VRL_AVX2 CornerComponentBytes corner_component_bytes(__m256i corner_bytes) {
  const __m256i rows = _mm256_and_si256(corner_bytes, _mm256_set1_epi8(15));
  return {_mm256_shuffle_epi8(byte_table(kGradientX), rows), _mm256_shuffle_epi8(byte_table(kGradientY), rows),
          _mm256_shuffle_epi8(byte_table(kGradientZ), rows)};
}

// Eight component bytes of a pair of corners as two vectors of doubles (-1,
// +0 or 1, as the gradient table holds them).
struct PairComponent {
  __m256d near, far;
};

VRL_AVX2 PairComponent widen_pair(__m128i eight) {
  const __m256i ints = _mm256_cvtepi8_epi32(eight);
  return {_mm256_cvtepi32_pd(_mm256_castsi256_si128(ints)), _mm256_cvtepi32_pd(_mm256_extracti128_si256(ints, 1))};
}

// Pair 0 to 3 of corner_bytes' order.
template <int kPair>
VRL_AVX2 __m128i pair_bytes(__m256i bytes) {
  const __m128i face = kPair < 2 ? _mm256_castsi256_si128(bytes) : _mm256_extracti128_si256(bytes, 1);
  return kPair % 2 == 0 ? face : _mm_unpackhi_epi64(face, face);
}

// (gx*dx + gy*dy) + gz*dz in every lane.
VRL_AVX2 __m256d dot(__m256d gx, __m256d gy, __m256d gz, __m256d dx, __m256d dy, __m256d dz) {
  return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(gx, dx), _mm256_mul_pd(gy, dy)), _mm256_mul_pd(gz, dz));
}

VRL_AVX2 __m256d fade(__m256d t) {
  return _mm256_mul_pd(
      _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(t, _mm256_set1_pd(6.0)), _mm256_set1_pd(15.0)), t),
                    _mm256_set1_pd(10.0)),
      _mm256_mul_pd(_mm256_mul_pd(t, t), t));
}

VRL_AVX2 __m256d lerp(__m256d t, __m256d a, __m256d b) {
  return _mm256_add_pd(a, _mm256_mul_pd(t, _mm256_sub_pd(b, a)));
}

// The lerp along x of pair kPair of corners at the fractions (dx, dy, dz)
// and (dx1, dy, dz), with the x fade u.
template <int kPair>
VRL_AVX2 __m256d along_x(const CornerComponentBytes& g, __m256d u, __m256d dx, __m256d dx1, __m256d dy, __m256d dz) {
  const PairComponent gx = widen_pair(pair_bytes<kPair>(g.x));
  const PairComponent gy = widen_pair(pair_bytes<kPair>(g.y));
  const PairComponent gz = widen_pair(pair_bytes<kPair>(g.z));
  return lerp(u, dot(gx.near, gy.near, gz.near, dx, dy, dz), dot(gx.far, gy.far, gz.far, dx1, dy, dz));
}

// The y fractions the gradients see when the octave lowers them to a
// multiple of its y scale (the blended noise's octaves), lane by lane as
// improved_noise_detail::sample does; a lane whose scale is 0 keeps its
// fraction. Scales must be finite.
VRL_AVX2 __m256d lowered_y(__m256d fy, __m256d y_scale, __m256d y_max) {
  // From a scale of 2 up, t / y_scale + 1e-7 stays below 1 for every t in
  // [0, 1] (the fraction may round up to 1): the lowering is 0 * y_scale =
  // +0, which leaves the fraction as it is, so the division is skipped.
  const __m256d lowering = _mm256_andnot_pd(_mm256_cmp_pd(y_scale, _mm256_set1_pd(2.0), _CMP_GE_OQ),
                                            _mm256_cmp_pd(y_scale, _mm256_setzero_pd(), _CMP_NEQ_UQ));
  if (_mm256_movemask_pd(lowering) == 0) return fy;
  const __m256d use_max =
      _mm256_and_pd(_mm256_cmp_pd(y_max, _mm256_setzero_pd(), _CMP_GE_OQ), _mm256_cmp_pd(y_max, fy, _CMP_LT_OQ));
  const __m256d t = _mm256_blendv_pd(fy, y_max, use_max);
  // The game adds the single-precision 1e-7, widened, then floors to an
  // int with Java's saturation (NaN to 0).
  const __m256d q =
      _mm256_round_pd(_mm256_add_pd(_mm256_div_pd(t, y_scale), _mm256_set1_pd(static_cast<double>(1.0e-7f))),
                      _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  const __m256d ordered = _mm256_and_pd(q, _mm256_cmp_pd(q, q, _CMP_ORD_Q));
  const __m256d clamped =
      _mm256_min_pd(_mm256_max_pd(ordered, _mm256_set1_pd(-2147483648.0)), _mm256_set1_pd(2147483647.0));
  // Through int32 and back, so that -0 becomes +0 as the int does.
  const __m256d steps = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(clamped));
  return _mm256_blendv_pd(fy, _mm256_sub_pd(fy, _mm256_mul_pd(steps, y_scale)), lowering);
}

// Four samples at (x, y, z) lane by lane (already wrapped, every cell known
// to fit in 32 bits), lane l from the octave with the offsets of `octaves`
// and `permutations[l]`. kSmeared lowers the y fractions of the gradients
// by `y_scale` and `y_max` as lowered_y does; the fade always sees the
// plain fraction. With a memo entry the corner hashes go through it.
template <bool kSmeared>
VRL_AVX2 __m256d sample(const OctaveLanes& octaves, const std::array<const std::uint8_t*, 4>& permutations, __m256d x,
                        __m256d y, __m256d z, __m256d y_scale, __m256d y_max, CornerMemoEntry* memo = nullptr) {
  const __m256d sx = _mm256_add_pd(x, lanes_of(octaves.x_offset));
  const __m256d sy = _mm256_add_pd(y, lanes_of(octaves.y_offset));
  const __m256d sz = _mm256_add_pd(z, lanes_of(octaves.z_offset));
  constexpr int kFloor = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
  const __m256d flx = _mm256_round_pd(sx, kFloor);
  const __m256d fly = _mm256_round_pd(sy, kFloor);
  const __m256d flz = _mm256_round_pd(sz, kFloor);
  const __m128i cell_x = _mm256_cvttpd_epi32(flx), cell_y = _mm256_cvttpd_epi32(fly), cell_z = _mm256_cvttpd_epi32(flz);
  const CornerComponentBytes g =
      corner_component_bytes(memo != nullptr ? remembered_corner_bytes(permutations, cell_x, cell_y, cell_z, *memo)
                                             : corner_bytes(permutations, cell_x, cell_y, cell_z));
  const __m256d fx = _mm256_sub_pd(sx, flx);
  const __m256d fy = _mm256_sub_pd(sy, fly);
  const __m256d fz = _mm256_sub_pd(sz, flz);
  __m256d gy = fy;
  if constexpr (kSmeared) gy = lowered_y(fy, y_scale, y_max);
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d fx1 = _mm256_sub_pd(fx, one);
  const __m256d u = fade(fx);
  const __m256d gy1 = _mm256_sub_pd(gy, one);
  const __m256d fz1 = _mm256_sub_pd(fz, one);
  const __m256d x00 = along_x<0>(g, u, fx, fx1, gy, fz);
  const __m256d x01 = along_x<1>(g, u, fx, fx1, gy, fz1);
  const __m256d x10 = along_x<2>(g, u, fx, fx1, gy1, fz);
  const __m256d x11 = along_x<3>(g, u, fx, fx1, gy1, fz1);
  const __m256d v = fade(fy);
  const __m256d w = fade(fz);
  return lerp(w, lerp(v, x00, x10), lerp(v, x01, x11));
}

// wrap_coordinate on every lane, without its short cut for small values
// (which the arithmetic leaves unchanged, -0 included: below 2^23 the
// period count is 0) and without its clamp (never reached within the
// wrapped reach the callers check).
VRL_AVX2 __m256d wrap_lanes(__m256d value) {
  constexpr double kPeriod = 33554432.0;
  const __m256d periods =
      _mm256_round_pd(_mm256_add_pd(_mm256_mul_pd(value, _mm256_set1_pd(1.0 / kPeriod)), _mm256_set1_pd(0.5)),
                      _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  return _mm256_sub_pd(value, _mm256_mul_pd(periods, _mm256_set1_pd(kPeriod)));
}

#undef VRL_AVX2

}  // namespace vrl::wg::improved_noise_lanes

#pragma once
// Whether the noises take their AVX2 bodies, decided once per process. The
// baseline bodies stay for machines without AVX2; both give the same bits.

namespace vrl::wg {

bool cpu_has_avx2();

inline bool noise_uses_avx2() {
  static const bool chosen = cpu_has_avx2();
  return chosen;
}

}  // namespace vrl::wg

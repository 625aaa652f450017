#pragma once
// Which vector bodies the noises take, decided once per process. The
// baseline bodies stay for machines without AVX2; all give the same bits.

namespace vrl::wg {

bool cpu_has_avx2();
// AVX-512 F, BW, DQ and VL, as the AVX-512 bodies are compiled for.
bool cpu_has_avx512();

inline bool noise_uses_avx2() {
  static const bool chosen = cpu_has_avx2();
  return chosen;
}

inline bool noise_uses_avx512() {
  static const bool chosen = cpu_has_avx512();
  return chosen;
}

}  // namespace vrl::wg

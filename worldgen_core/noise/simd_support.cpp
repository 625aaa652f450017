/*
 * Asks the processor at run time which vector instructions it offers; the AVX-512 answer needs all
 * four subsets at once.
 */
#include "worldgen_core/noise/simd_support.h"

namespace vrl::wg {

bool cpu_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}

bool cpu_has_avx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
         __builtin_cpu_supports("avx512dq") != 0 && __builtin_cpu_supports("avx512vl") != 0;
}

}  // namespace vrl::wg

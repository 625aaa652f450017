#include "worldgen_core/noise/simd_support.h"

namespace vrl::wg {

bool cpu_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}

}  // namespace vrl::wg

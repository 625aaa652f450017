/*
 * Sets glibc malloc's mapping threshold once per process and, on request, trims its free pages.
 */
#include "worldgen_core/sampler/service/sampler_heap.h"

#include <malloc.h>

#include <mutex>

namespace vrl::wg {

void keep_large_blocks_mapped() {
  static std::once_flag once;
  std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, static_cast<int>(kSamplerMmapThreshold)); });
}

void release_free_heap_pages() { malloc_trim(0); }

}  // namespace vrl::wg

#pragma once
// What the sampler workers' heap keeps between tiles. A tile's buffers (its
// grid of cells, the reply's arrays) are allocated by one worker's thread
// and freed by another, thousands of small biome names among them, spread
// over every worker's malloc arena: freed, they stay resident unless the
// heap is told to give them back.
#include <atomic>
#include <cstddef>

namespace vrl::wg {

// Blocks of at least this many bytes are mapped on their own and unmapped
// when freed. glibc otherwise raises its threshold to the largest block freed
// so far, and a tile's grids then stay in the arenas.
inline constexpr std::size_t kSamplerMmapThreshold = 256 * 1024;

// Fixes the mapping threshold at kSamplerMmapThreshold, once per process.
void keep_large_blocks_mapped();

// Counts the workers sampling; the last one to go idle hands the free pages
// of every arena back to the system (after a batch of tiles, not between
// its bands).
class SamplerBusyCount {
 public:
  void start() { busy_.fetch_add(1, std::memory_order_relaxed); }
  // True for the worker that leaves none busy.
  bool finish() { return busy_.fetch_sub(1, std::memory_order_acq_rel) == 1; }

 private:
  std::atomic<std::size_t> busy_{0};
};

// Returns the heap's free pages to the system.
void release_free_heap_pages();

}  // namespace vrl::wg

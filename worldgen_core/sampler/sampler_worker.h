#pragma once
// One sampler worker: takes tile jobs from the shared channel, refuses stale
// ones, compiles each revision once for itself (at most four kept, least
// recently used evicted) and answers with the sampled tile or an error text.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "worldgen_core/sampler/sampler_service.h"

namespace vrl::wg {

struct SamplerWorkerLinks {
  std::shared_ptr<PoisonLock<std::unique_ptr<TileJobChannel::Receiver>>> receiver;
  std::shared_ptr<StackMap> stack_map;
  std::shared_ptr<CurrentMap> current_map;
  std::shared_ptr<RenderRunMap> current_render_runs;
  SamplerCompiler compiler;
};

class SamplerWorker {
 public:
  static constexpr std::size_t kCompiledCacheLimit = 4;

  explicit SamplerWorker(SamplerWorkerLinks links) : links_(std::move(links)) {}

  // Serves jobs until the channel closes or its lock breaks.
  void run();

  // The answer to one request, before the final render-run check.
  Result<PreviewTile> answer(const PreviewTileRequest& request);

 private:
  struct CacheEntry {
    std::unique_ptr<CompiledSampler> compiled;
    std::uint64_t install_id = 0;
    std::uint64_t last_used = 0;
  };

  Result<PreviewTile> answer_guarded(const PreviewTileRequest& request);
  Result<CompiledSampler*> compiled_for(const std::string& revision);

  SamplerWorkerLinks links_;
  std::unordered_map<std::string, CacheEntry> compiled_cache_;
  std::uint64_t tick_ = 0;
};

}  // namespace vrl::wg

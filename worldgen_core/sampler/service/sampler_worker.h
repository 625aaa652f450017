#pragma once
// One sampler worker: takes tile jobs from the shared channel, refuses stale
// ones, samples each revision's shared compiled stack with evaluation state
// of its own (kept for at most four revisions, least recently used evicted)
// and answers with the sampled tile or an error text. The worker that takes
// a tile shares its rows with idle workers: it calls them with help items on
// the same channel, and each helper samples bands of rows with its own state.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "worldgen_core/sampler/service/sampler_heap.h"
#include "worldgen_core/sampler/service/sampler_service.h"

namespace vrl::wg {

struct SamplerWorkerLinks {
  // Shared by every worker, each waiting on it directly.
  std::shared_ptr<TileJobChannel::Receiver> receiver;
  TileJobChannel::Loopback help_sender;
  std::size_t workers = 1;  // of the service, this one included
  std::shared_ptr<StackMap> stack_map;
  std::shared_ptr<CurrentMap> current_map;
  std::shared_ptr<RenderRunMap> current_render_runs;
  SamplerCompiler compiler;  // for a revision no one has compiled yet
  std::int32_t max_tile_size = kMaxTileSize;
  std::shared_ptr<SamplerBusyCount> busy = std::make_shared<SamplerBusyCount>();
};

// The rows of one tile in progress, handed out in bands of contiguous rows
// (neighbouring rows share interpolation corners in a worker's caches). Every
// claimed band is finished, sampled or skipped after a failure, so the owner
// waits only for bands that someone is working on.
struct SharedTileRows {
  static constexpr std::int64_t kBandRows = 16;

  explicit SharedTileRows(PreviewTileRequest tile_request);

  // The next unclaimed band, or none once all are claimed.
  std::optional<std::int64_t> claim_band();
  bool all_claimed() const { return next_band.load() >= bands; }
  // Counts a claimed band as done; a failure is kept if it is the first,
  // and stops the sampling of later bands.
  void finish_band(const Outcome<>& sampled);
  // Waits until every band is finished (all must be claimed): the grid, or
  // the first failure.
  Outcome<TileGrid> wait_for_grid();

  const PreviewTileRequest request;
  const std::int64_t side;  // rows, and cells per row
  const std::int64_t bands;
  std::atomic<bool> stopped{false};
  // (n + 3)^2 cells; a band writes only its own rows.
  std::vector<ColumnSample> cells;

 private:
  std::atomic<std::int64_t> next_band{0};
  std::mutex mutex_;
  std::condition_variable finished_;
  std::int64_t finished_bands_ = 0;
  std::optional<Failure> failure_;
};

class SamplerWorker {
 public:
  static constexpr std::size_t kSamplerCacheLimit = 4;
  // Of those, how many keep their caches' memory (the most recently used);
  // the others keep only the small state and fill their caches again.
  static constexpr std::size_t kWarmSamplerLimit = 2;

  explicit SamplerWorker(SamplerWorkerLinks links) : links_(std::move(links)) {}

  // Serves jobs and help items until the channel closes. The last worker
  // to go idle with nothing queued returns the heap's free pages.
  void run();

  // The answer to one request, before the final render-run check.
  Outcome<PreviewTile> answer(const PreviewTileRequest& request);

 private:
  struct CacheEntry {
    SharedCompiledSampler compiled;  // kept alive while `sampler` samples it
    std::unique_ptr<ThreadSampler> sampler;
    std::uint64_t install_id = 0;
    std::uint64_t last_used = 0;
    bool released = false;  // its caches let go since it was last used
  };

  void serve(SamplerItem& item);
  Outcome<PreviewTile> answer_guarded(const PreviewTileRequest& request);
  Outcome<TileGrid> sample_shared(ThreadSampler& sampler, const PreviewTileRequest& request);
  void help(SharedTileRows& work);
  void sample_claimed_bands(SharedTileRows& work, ThreadSampler& sampler);
  // A helper works only with a stack already compiled: compiling would leave
  // it busy after the owner has answered (and the rows mostly sampled by then).
  enum class IfNotCompiled { compile, give_up };
  Outcome<ThreadSampler*> sampler_for(const std::string& revision, IfNotCompiled if_not_compiled);
  // Marks `entry` used now and releases the caches of samplers beyond the
  // warm limit.
  ThreadSampler* use(CacheEntry& entry);

  SamplerWorkerLinks links_;
  std::unordered_map<std::string, CacheEntry> sampler_cache_;
  std::uint64_t tick_ = 0;
};

}  // namespace vrl::wg

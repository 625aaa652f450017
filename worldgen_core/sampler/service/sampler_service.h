#pragma once
// The preview sampling service: installed stack documents by revision, the
// latest revision of every lane, the latest render run of every layer, and
// worker threads "worldgen-tile-sampler-{i}" that answer tile requests.
// Copies of a SamplerService share one state; the workers end once the last
// copy is gone.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/failure.h"
#include "platform/poison_lock.h"
#include "platform/result.h"
#include "worldgen_core/sampler/column/compiled_sampler.h"
#include "worldgen_core/sampler/column/grid_walk.h"
#include "worldgen_core/sampler/service/job_channel.h"
#include "worldgen_core/sampler/service/preview_tile.h"
#include "worldgen_core/sampler/service/render_runs.h"
#include "worldgen_core/sampler/service/stack_compilation.h"

namespace vrl::wg {

inline constexpr char kStackMapLockPoisoned[] = "stack map lock poisoned";
inline constexpr char kCurrentMapLockPoisoned[] = "current map lock poisoned";
inline constexpr char kJobSenderLockPoisoned[] = "sampler service lock poisoned";
inline constexpr char kStackOrderLockPoisoned[] = "stack order lock poisoned";

struct InstalledStack {
  // The document and its one compilation, shared by every worker and
  // region scan.
  std::shared_ptr<StackCompilation> compilation;
  // Distinct for every install, so a re-installed revision is told apart
  // from the copy a worker compiled earlier.
  std::uint64_t install_id = 0;
  // The document's size as compact JSON text, what the retention budget counts.
  std::size_t bytes = 0;
  // SHA-256 of the whole payload text it was installed from; empty for a delta.
  std::string payload_digest;
};

struct StackTable {
  std::map<std::string, InstalledStack, std::less<>> by_revision;
  std::uint64_t installs = 0;
  std::size_t bytes = 0;  // of every installed document together
};

using StackMap = PoisonLock<StackTable>;
using CurrentMap = PoisonLock<std::map<std::string, std::string, std::less<>>>;

struct TileJob {
  PreviewTileRequest request;
  std::promise<Outcome<PreviewTile>> reply;
};

// The rows of a tile one worker has taken, open to idle workers (see
// sampler_worker.h).
struct SharedTileRows;

// A call to idle workers to sample rows of a tile in progress; a no-op once
// every row is taken.
struct TileHelp {
  std::shared_ptr<SharedTileRows> rows;
};

using SamplerItem = std::variant<TileJob, TileHelp>;
using TileJobChannel = JobChannel<SamplerItem>;

struct SamplerState {
  SamplerState(TileJobChannel::Sender sender, SamplerCompiler compile, std::int32_t tile_size_ceiling,
               std::size_t worker_count);

  std::shared_ptr<StackMap> stack_map;
  std::shared_ptr<CurrentMap> current_map;
  std::shared_ptr<RenderRunMap> current_render_runs;
  PoisonLock<TileJobChannel::Sender> job_sender;
  PoisonLock<std::deque<std::string>> stack_order;  // first installation order, oldest first
  SamplerCompiler compiler;                         // compiles a revision on first use
  const std::int32_t max_tile_size;                 // largest tileSize this service samples
  const std::size_t workers;                        // worker threads started
};

class SamplerService {
 public:
  explicit SamplerService(std::shared_ptr<SamplerState> state) : state_(std::move(state)) {}
  SamplerState& state() const { return *state_; }

 private:
  std::shared_ptr<SamplerState> state_;
};

// Workers for `hardware_threads` usable threads: 1 below 2, else one fewer
// than the threads and at most 10; 3 when the count cannot be read.
std::size_t sampler_thread_count_for(std::optional<unsigned> hardware_threads);
// The same for the threads this process may run on.
std::size_t sampler_thread_count();
// The hardware threads this process may run on; 1 when they cannot be read.
std::size_t usable_thread_count();

// A new service with max(count, 1) detached workers; `compiler` compiles
// each installed revision once for all of them. "sampler thread spawns"
// when a thread cannot be started. `max_tile_size` raises the tile ceiling
// for a service with a single caller of its own (a console command), never
// for the shared one.
Result<SamplerService> spawn_sampler_threads(std::size_t count, SamplerCompiler compiler,
                                             std::int32_t max_tile_size = kMaxTileSize);
// The same for real preview stack documents.
Result<SamplerService> spawn_sampler_threads(std::size_t count);
Result<SamplerService> spawn_sampler_threads(std::size_t count, std::int32_t max_tile_size);

// The document stored under `revision` (read again from its text), or null
// when none is. The stack map is locked only for the lookup.
Outcome<SharedStackDocument> find_stored_document(const SamplerService& service, std::string_view revision);
// The installed stack of `revision`, or none when none is; as
// find_stored_document, the stack map is locked only for the lookup.
Outcome<std::optional<InstalledStack>> find_installed_stack(const SamplerService& service, std::string_view revision);
// "unknown preview stack revision '{revision}'"
Failure unknown_revision(std::string_view revision);

// The layer's latest render run in the lane of `revision` (empty: every
// lane): the larger of the stored and given ids.
Status set_current_render_run(const SamplerService& service, std::string_view renderLayer, std::uint64_t renderRunId,
                              std::string_view revision = {});

}  // namespace vrl::wg

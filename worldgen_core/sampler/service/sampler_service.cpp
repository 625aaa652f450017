/*
 * Starts the sampler's worker threads and answers lookups on the state they share with the
 * service. Spawning opens one job channel, puts its sender into a SamplerState and gives every
 * worker the same receiver and the same maps, so what is recorded through the service is there for
 * the workers too. The threads are detached; closing the channel is what ends their supply of
 * jobs.
 */
#include "worldgen_core/sampler/service/sampler_service.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "worldgen_core/sampler/column/tile_sampling.h"
#include "worldgen_core/sampler/service/sampler_worker.h"

namespace vrl::wg {
namespace {

constexpr std::size_t kMaxSamplerThreads = 10;
constexpr std::size_t kSamplerThreadsWhenUnknown = 3;

// The affinity mask comes first because it counts only the CPUs this thread may run on, which can
// be fewer than the machine has. hardware_concurrency reports 0 when it does not know, and that
// becomes an absent value.
std::optional<unsigned> usable_hardware_threads() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return static_cast<unsigned>(count);
  }
  const unsigned reported = std::thread::hardware_concurrency();
  if (reported == 0) return std::nullopt;
  return reported;
}

// pthread_setname_np refuses a longer name outright instead of cutting it, hence the substr.
void name_this_thread(const std::string& name) {
  // The kernel keeps 15 characters of a thread name.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace

// The three maps sit behind shared_ptr because the workers hold them as well.
SamplerState::SamplerState(TileJobChannel::Sender sender, SamplerCompiler compile, std::int32_t tile_size_ceiling,
                           std::size_t worker_count)
    : stack_map(std::make_shared<StackMap>(kStackMapLockPoisoned)),
      current_map(std::make_shared<CurrentMap>(kCurrentMapLockPoisoned)),
      current_render_runs(std::make_shared<RenderRunMap>(kRenderRunLockPoisoned)),
      job_sender(kJobSenderLockPoisoned, std::move(sender)),
      stack_order(kStackOrderLockPoisoned),
      compiler(std::move(compile)),
      max_tile_size(tile_size_ceiling),
      workers(worker_count) {}

// Leaves one hardware thread free where it can: 8 give 7 workers, 16 give the cap of 10, 1 still
// gives 1.
std::size_t sampler_thread_count_for(std::optional<unsigned> hardware_threads) {
  if (!hardware_threads) return kSamplerThreadsWhenUnknown;
  if (*hardware_threads < 2) return 1;
  return std::min<std::size_t>(*hardware_threads - 1, kMaxSamplerThreads);
}

std::size_t sampler_thread_count() { return sampler_thread_count_for(usable_hardware_threads()); }

std::size_t usable_thread_count() { return usable_hardware_threads().value_or(1); }

Result<SamplerService> spawn_sampler_threads(std::size_t count, SamplerCompiler compiler, std::int32_t max_tile_size) {
  // Done before any worker exists, so the threshold already holds for their first allocations.
  keep_large_blocks_mapped();
  auto [sender, receiver] = TileJobChannel::open();
  // Taken while receiver is still set; the next line moves it away. A Loopback does not count as a
  // sender, so the workers holding it do not keep the channel open.
  TileJobChannel::Loopback help_sender = receiver->loopback();
  std::shared_ptr<TileJobChannel::Receiver> shared_receiver = std::move(receiver);
  // A count of 0 still starts one worker, or queued jobs would never be taken.
  const std::size_t workers = std::max<std::size_t>(count, 1);
  auto state = std::make_shared<SamplerState>(std::move(sender), compiler, max_tile_size, workers);
  const SamplerWorkerLinks links{shared_receiver,     std::move(help_sender), workers,
                                 state->stack_map,    state->current_map,     state->current_render_runs,
                                 std::move(compiler), max_tile_size};
  for (std::size_t index = 0; index < workers; ++index) {
    try {
      // The links are captured by value because the thread goes on after this function has
      // returned.
      std::thread([links, index] {
        name_this_thread("worldgen-tile-sampler-" + std::to_string(index));
        SamplerWorker(links).run();
      }).detach();
    } catch (const std::system_error&) {
      // Returning destroys every Sender, which closes the channel, so workers already started are
      // not left waiting for jobs.
      return fail("sampler thread spawns");
    }
  }
  return SamplerService(std::move(state));
}

Result<SamplerService> spawn_sampler_threads(std::size_t count) {
  return spawn_sampler_threads(count, compile_preview_sampler);
}

Result<SamplerService> spawn_sampler_threads(std::size_t count, std::int32_t max_tile_size) {
  return spawn_sampler_threads(count, compile_preview_sampler, max_tile_size);
}

// An unknown revision is no failure here but an empty SharedStackDocument; callers must tell the
// two apart. The document is fetched after the map's lock has been released.
Outcome<SharedStackDocument> find_stored_document(const SamplerService& service, std::string_view revision) {
  auto installed = find_installed_stack(service, revision);
  if (!installed) return fail(installed.error());
  if (!*installed) return SharedStackDocument();
  auto document = (*installed)->compilation->document();
  if (!document) return fail(document.error());
  return *document;
}

Outcome<std::optional<InstalledStack>> find_installed_stack(const SamplerService& service, std::string_view revision) {
  auto stacks = service.state().stack_map->lock();
  if (!stacks) return fail(stacks.error());
  auto found = (*stacks)->by_revision.find(revision);
  if (found == (*stacks)->by_revision.end()) return std::optional<InstalledStack>();
  // Copied under the lock, so the caller's entry survives a later erase from the map.
  return std::optional<InstalledStack>(found->second);
}

Failure unknown_revision(std::string_view revision) {
  return Failure("unknown preview stack revision '" + std::string(revision) + "'");
}

Status set_current_render_run(const SamplerService& service, std::string_view renderLayer, std::uint64_t renderRunId,
                              std::string_view revision) {
  return set_current_render_run(*service.state().current_render_runs, renderLayer, renderRunId, revision);
}

}  // namespace vrl::wg

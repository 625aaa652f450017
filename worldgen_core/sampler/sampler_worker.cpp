/*
 * Runs a worker's loop: take a tile job off the shared channel, answer it, set its reply. run()
 * calls answer(), which refuses stale requests and turns exceptions into failures;
 * answer_guarded() then samples with the compiled stack that compiled_for() finds or builds. The
 * receiver, stack map, lane map and render runs are reached through locks, while the compiled
 * cache and its tick are used without one and so must stay with one thread.
 */
#include "worldgen_core/sampler/sampler_worker.h"

#include <exception>
#include <optional>

#include "worldgen_core/sampler/revision.h"

namespace vrl::wg {
namespace {

// The lane check; a broken lane lock skips it.
Status check_lane(CurrentMap& current_map, const std::string& revision) {
  auto lanes = current_map.lock();
  if (!lanes) return {};
  auto latest = (*lanes)->find(revision_lane(revision));
  if (latest == (*lanes)->end() || latest->second == revision) return {};
  return fail("stale preview revision '" + revision + "' (latest is '" + latest->second + "')");
}

}  // namespace

void SamplerWorker::run() {
  for (;;) {
    std::optional<TileJob> job;
    {
      auto receiver = links_.receiver->lock();
      if (!receiver) return;
      // The lock covers receiving alone and is released before sampling, so workers that share the
      // receiver can sample at the same time.
      job = (**receiver)->receive();
    }
    // No job from the channel ends this worker's loop.
    if (!job) return;
    Result<PreviewTile> reply = answer(job->request);
    if (reply) {
      // A run superseded while the tile was sampled drops the finished tile.
      if (auto current = check_render_run(*links_.current_render_runs, job->request); !current) {
        reply = fail(current.error());
      }
    }
    // Failures are set as replies too, since the requester blocks on the future until something
    // arrives.
    job->reply.set_value(std::move(reply));
  }
}

Result<PreviewTile> SamplerWorker::answer(const PreviewTileRequest& request) {
  if (auto lane = check_lane(*links_.current_map, request.revision); !lane) return fail(lane.error());
  if (auto current = check_render_run(*links_.current_render_runs, request); !current) {
    return fail(current.error());
  }
  // Acts as the clock for last_used and advances only for requests that passed both staleness
  // checks.
  ++tick_;
  std::string caught;
  try {
    return answer_guarded(request);
  } catch (const std::exception& failure) {
    caught = failure.what();
  } catch (...) {
    caught = "native sampler panicked";
  }
  // An exception may have left a compiled sampler half changed, so the whole cache is dropped and
  // later requests compile again.
  compiled_cache_.clear();
  return fail("native sampler panicked: " + caught);
}

Result<PreviewTile> SamplerWorker::answer_guarded(const PreviewTileRequest& request) {
  auto compiled = compiled_for(request.revision);
  if (!compiled) return fail(compiled.error());
  // The render runs go along so that sampling can refuse a run that is superseded midway.
  auto grid = (*compiled)->sample_tile(request, *links_.current_render_runs);
  if (!grid) return fail(grid.error());
  return build_preview_tile(*grid, request.tileSize);
}

// The returned pointer is owned by the cache and holds only until its entry is erased or the cache
// is cleared.
Result<CompiledSampler*> SamplerWorker::compiled_for(const std::string& revision) {
  std::optional<InstalledStack> installed;
  std::optional<std::string> lookup_failure;
  {
    auto stacks = links_.stack_map->lock();
    if (!stacks) {
      lookup_failure = stacks.error();
    } else if (auto found = (*stacks)->by_revision.find(revision); found != (*stacks)->by_revision.end()) {
      // Copied out under the lock, so the compilation below does not hold up other users of the
      // stack map.
      installed = found->second;
    }
  }
  auto cached = compiled_cache_.find(revision);
  // A cached copy serves while its revision is evicted (or unreadable), but
  // never after the revision was installed again with another document.
  if (cached != compiled_cache_.end() && (!installed || cached->second.install_id == installed->install_id)) {
    cached->second.last_used = tick_;
    return cached->second.compiled.get();
  }
  // Reported only now, because a cached copy can still serve when the stack map cannot be read.
  if (lookup_failure) return fail(*lookup_failure);
  if (!installed) {
    // Superseded and evicted since the lane check: that is a stale request.
    if (auto lane = check_lane(*links_.current_map, revision); !lane) return fail(lane.error());
    return fail("unknown preview stack revision '" + revision + "'");
  }
  // An entry still here has another install_id. Erasing it before compiling frees its slot and
  // leaves no outdated copy behind if the compilation fails.
  if (cached != compiled_cache_.end()) compiled_cache_.erase(cached);

  auto compiled = links_.compiler(*installed->document);
  if (!compiled) return fail(compiled.error());
  // Room is made only after a successful compilation, so a failed one evicts no other revision.
  // The least recently used entry goes: of last_used 4, 9 and 6, the one with 4.
  if (compiled_cache_.size() >= kCompiledCacheLimit) {
    auto oldest = compiled_cache_.begin();
    for (auto it = compiled_cache_.begin(); it != compiled_cache_.end(); ++it) {
      if (it->second.last_used < oldest->second.last_used) oldest = it;
    }
    compiled_cache_.erase(oldest);
  }
  CacheEntry& entry = compiled_cache_[revision];
  entry.compiled = std::move(*compiled);
  entry.install_id = installed->install_id;
  entry.last_used = tick_;
  return entry.compiled.get();
}

}  // namespace vrl::wg

#include "worldgen_core/sampler/service/sampler_worker.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "worldgen_core/sampler/column/grid_walk.h"
#include "worldgen_core/sampler/service/revision.h"

namespace vrl::wg {
namespace {

// The lane check; a broken lane lock skips it.
Outcome<> check_lane(CurrentMap& current_map, const std::string& revision) {
  auto lanes = current_map.lock();
  if (!lanes) return {};
  auto latest = (*lanes)->find(revision_lane(revision));
  if (latest == (*lanes)->end() || latest->second == revision) return {};
  return fail({FailureKind::stale_preview_revision,
               "stale preview revision '" + revision + "' (latest is '" + latest->second + "')"});
}

// Runs `work`; the reply text of what it threw, if it threw.
template <typename Work>
std::optional<std::string> caught_panic(Work&& work) {
  std::string caught;
  try {
    work();
    return std::nullopt;
  } catch (const std::exception& failure) {
    caught = failure.what();
  } catch (...) {
    caught = "native sampler panicked";
  }
  return "native sampler panicked: " + caught;
}

}  // namespace

SharedTileRows::SharedTileRows(PreviewTileRequest tile_request)
    : request(std::move(tile_request)),
      side(tile_grid_side(request.tileSize)),
      bands((side + kBandRows - 1) / kBandRows),
      cells(static_cast<std::size_t>(side * side)) {}

std::optional<std::int64_t> SharedTileRows::claim_band() {
  const std::int64_t band = next_band.fetch_add(1);
  if (band >= bands) return std::nullopt;
  return band;
}

void SharedTileRows::finish_band(const Outcome<>& sampled) {
  {
    std::lock_guard lock(mutex_);
    if (!sampled) {
      stopped = true;
      if (!failure_) failure_ = sampled.error();
    }
    ++finished_bands_;
  }
  finished_.notify_all();
}

Outcome<TileGrid> SharedTileRows::wait_for_grid() {
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [&] { return finished_bands_ == bands; });
  if (failure_) {
    // Help items still queued keep this alive; the cells need not be.
    std::vector<ColumnSample>().swap(cells);
    return fail(*failure_);
  }
  TileGrid grid;
  grid.stepQuart = tile_step(request.minX, request.maxX, request.tileSize);
  grid.cells = std::move(cells);
  return grid;
}

void SamplerWorker::run() {
  bool left_none_busy = false;
  for (;;) {
    std::optional<SamplerItem> item = links_.receiver->try_receive();
    if (!item) {
      if (left_none_busy) release_free_heap_pages();
      item = links_.receiver->receive();
      if (!item) return;
    }
    links_.busy->start();
    serve(*item);
    left_none_busy = links_.busy->finish();
  }
}

void SamplerWorker::serve(SamplerItem& item) {
  if (auto* call = std::get_if<TileHelp>(&item)) {
    help(*call->rows);
    return;
  }
  TileJob& job = std::get<TileJob>(item);
  Outcome<PreviewTile> reply = answer(job.request);
  if (reply) {
    // A run superseded while the tile was sampled drops the finished tile.
    if (auto current = check_render_run(*links_.current_render_runs, job.request); !current) {
      reply = fail(current.error());
    }
  }
  job.reply.set_value(std::move(reply));
}

Outcome<PreviewTile> SamplerWorker::answer(const PreviewTileRequest& request) {
  if (auto lane = check_lane(*links_.current_map, request.revision); !lane) return fail(lane.error());
  if (auto current = check_render_run(*links_.current_render_runs, request); !current) {
    return fail(current.error());
  }
  ++tick_;
  Outcome<PreviewTile> reply = fail("no answer");
  if (auto panic = caught_panic([&] { reply = answer_guarded(request); })) {
    sampler_cache_.clear();
    return fail(*panic);
  }
  return reply;
}

Outcome<PreviewTile> SamplerWorker::answer_guarded(const PreviewTileRequest& request) {
  if (auto shape = check_tile_shape(request.minX, request.maxX, request.tileSize, links_.max_tile_size); !shape) {
    return fail(shape.error());
  }
  auto sampler = sampler_for(request.revision, IfNotCompiled::compile);
  if (!sampler) return fail(sampler.error());
  auto grid = sample_shared(**sampler, request);
  if (!grid) return fail(grid.error());
  return build_preview_tile(*grid, request.tileSize);
}

Outcome<TileGrid> SamplerWorker::sample_shared(ThreadSampler& sampler, const PreviewTileRequest& request) {
  auto work = std::make_shared<SharedTileRows>(request);
  const std::int64_t helpers = std::min(static_cast<std::int64_t>(links_.workers) - 1, work->bands - 1);
  try {
    for (std::int64_t k = 0; k < helpers; ++k) {
      if (!links_.help_sender.send(TileHelp{work})) break;
    }
  } catch (...) {
    work->stopped = true;  // helpers already called give up at their next band
    throw;
  }
  // Claiming until none are left means the wait below is only for bands
  // that helpers are sampling.
  sample_claimed_bands(*work, sampler);
  return work->wait_for_grid();
}

void SamplerWorker::help(SharedTileRows& work) {
  if (work.all_claimed()) return;
  ++tick_;
  // Without a compiled stack at hand this worker does not help; the owner goes on.
  auto sampler = sampler_for(work.request.revision, IfNotCompiled::give_up);
  if (!sampler) return;
  sample_claimed_bands(work, **sampler);
}

void SamplerWorker::sample_claimed_bands(SharedTileRows& work, ThreadSampler& sampler) {
  // Asked before every band of columns: a newer revision in the lane or a
  // newer render run stops the tile there, not at its next band of rows.
  const StillCurrent still_current = [&]() -> Outcome<> {
    if (auto lane = check_lane(*links_.current_map, work.request.revision); !lane) return lane;
    return check_render_run(*links_.current_render_runs, work.request);
  };
  while (auto band = work.claim_band()) {
    // After a failure the remaining bands are only counted: `sampler` may
    // be gone with the cache.
    if (work.stopped) {
      work.finish_band({});
      continue;
    }
    const std::int64_t first_row = *band * SharedTileRows::kBandRows;
    const std::int64_t end_row = std::min(first_row + SharedTileRows::kBandRows, work.side);
    const std::span<ColumnSample> out(work.cells.data() + first_row * work.side, (end_row - first_row) * work.side);
    Outcome<> sampled;
    if (auto panic = caught_panic(
            [&] { sampled = sampler.sample_tile_rows(work.request, still_current, first_row, end_row, out); })) {
      sampler_cache_.clear();
      sampled = fail(*panic);
    }
    work.finish_band(sampled);
  }
}

Outcome<ThreadSampler*> SamplerWorker::sampler_for(const std::string& revision, IfNotCompiled if_not_compiled) {
  std::optional<InstalledStack> installed;
  std::optional<std::string> lookup_failure;
  {
    auto stacks = links_.stack_map->lock();
    if (!stacks) {
      lookup_failure = stacks.error();
    } else if (auto found = (*stacks)->by_revision.find(revision); found != (*stacks)->by_revision.end()) {
      installed = found->second;
    }
  }
  auto cached = sampler_cache_.find(revision);
  // A cached sampler serves while its revision is evicted (or unreadable),
  // but never after the revision was installed again with another document.
  if (cached != sampler_cache_.end() && (!installed || cached->second.install_id == installed->install_id)) {
    return use(cached->second);
  }
  if (lookup_failure) return fail(*lookup_failure);
  if (!installed) {
    if (if_not_compiled == IfNotCompiled::give_up) return fail("not compiled");
    // Superseded and evicted since the lane check: that is a stale request.
    if (auto lane = check_lane(*links_.current_map, revision); !lane) return fail(lane.error());
    return fail("unknown preview stack revision '" + revision + "'");
  }
  StackCompilation& compilation = *installed->compilation;
  SharedCompiledSampler compiled = compilation.ready();
  if (!compiled) {
    if (if_not_compiled == IfNotCompiled::give_up) return fail("not compiled");
    auto made = compilation.get(links_.compiler);
    if (!made) return fail(made.error());
    compiled = std::move(*made);
  }
  if (auto installable = compiled->check_installable(); !installable) return fail(installable.error());
  if (cached != sampler_cache_.end()) sampler_cache_.erase(cached);
  if (sampler_cache_.size() >= kSamplerCacheLimit) {
    auto oldest = sampler_cache_.begin();
    for (auto it = sampler_cache_.begin(); it != sampler_cache_.end(); ++it) {
      if (it->second.last_used < oldest->second.last_used) oldest = it;
    }
    sampler_cache_.erase(oldest);
  }
  CacheEntry& entry = sampler_cache_[revision];
  entry.sampler = compiled->new_thread_sampler();
  entry.compiled = std::move(compiled);
  entry.install_id = installed->install_id;
  return use(entry);
}

ThreadSampler* SamplerWorker::use(CacheEntry& entry) {
  if (entry.last_used != tick_) {
    entry.last_used = tick_;
    // A corner memo takes several MiB: a worker keeps them for the
    // revisions it samples now, not for every one it has sampled.
    std::vector<std::uint64_t> ticks;
    for (const auto& [revision, cached] : sampler_cache_) ticks.push_back(cached.last_used);
    if (ticks.size() > kWarmSamplerLimit) {
      std::nth_element(ticks.begin(), ticks.begin() + (kWarmSamplerLimit - 1), ticks.end(), std::greater<>());
      const std::uint64_t coldest_warm = ticks[kWarmSamplerLimit - 1];
      for (auto& [revision, cached] : sampler_cache_) {
        if (cached.last_used < coldest_warm && !cached.released) {
          cached.sampler->release_caches();
          cached.released = true;
        }
      }
    }
  }
  entry.released = false;
  return entry.sampler.get();
}

}  // namespace vrl::wg

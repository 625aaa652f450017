/*
 * Keeps the latest run id for each revision lane and layer, and measures tile requests against it.
 * Setting and checking both hold the table's one lock throughout and pass on its error when it
 * cannot be taken. Each set also stamps its lane from a shared counter, and the lowest stamp
 * decides which lane goes when the table is full.
 */
#include "worldgen_core/sampler/service/render_runs.h"

#include <algorithm>

#include "worldgen_core/sampler/service/revision.h"

namespace vrl::wg {

namespace {

// Scans all lanes for the lowest stamp; erases nothing if only the empty lane exists.
void forget_oldest_lane(RenderRunTable& table) {
  auto oldest = table.lanes.end();
  for (auto it = table.lanes.begin(); it != table.lanes.end(); ++it) {
    if (it->first.empty()) continue;  // runs set without a revision stay
    if (oldest == table.lanes.end() || it->second.last_set < oldest->second.last_set) oldest = it;
  }
  if (oldest != table.lanes.end()) table.lanes.erase(oldest);
}

}  // namespace

Status set_current_render_run(RenderRunMap& runs, std::string_view renderLayer, std::uint64_t renderRunId,
                              std::string_view revision) {
  auto table = runs.lock();
  if (!table) return fail(table.error());
  RenderRunTable& t = **table;
  const std::string_view lane_name = revision_lane(revision);
  auto lane = t.lanes.find(lane_name);
  if (lane == t.lanes.end()) {
    // Makes room before the insert: the new lane's stamp is still 0, so afterwards it would itself
    // be picked as the oldest.
    if (t.lanes.size() >= kMaxRenderRunLanes) forget_oldest_lane(t);
    lane = t.lanes.emplace(std::string(lane_name), RenderRunTable::Lane{}).first;
  }
  // Stamped even when the run id below does not rise, so a lane in use stays recent.
  lane->second.last_set = ++t.sets;
  auto found = lane->second.runs.find(renderLayer);
  if (found == lane->second.runs.end()) {
    lane->second.runs.emplace(std::string(renderLayer), renderRunId);
  } else {
    found->second = std::max(found->second, renderRunId);
  }
  return {};
}

Outcome<> check_render_run(RenderRunMap& runs, const PreviewTileRequest& request) {
  if (!request.renderLayer || !request.renderRunId) return {};
  auto table = runs.lock();
  if (!table) return fail(table.error());
  const RenderRunTable& t = **table;
  // The pointer returned leads into the table and holds only while the lock is held.
  auto latest_in = [&](std::string_view lane_name) -> const std::uint64_t* {
    auto lane = t.lanes.find(lane_name);
    if (lane == t.lanes.end()) return nullptr;
    auto found = lane->second.runs.find(*request.renderLayer);
    return found == lane->second.runs.end() ? nullptr : &found->second;
  };
  const std::uint64_t* latest = latest_in(revision_lane(request.revision));
  if (!latest) latest = latest_in(std::string_view());
  // Only equality passes: with 5 as the latest, runs 4 and 6 are both refused.
  if (!latest || *latest == *request.renderRunId) return {};
  return fail({FailureKind::stale_render_run, "stale render run '" + std::to_string(*request.renderRunId) +
                                                  "' for layer '" + *request.renderLayer + "' (latest is " +
                                                  std::to_string(*latest) + ")"});
}

}  // namespace vrl::wg

/*
 * Keeps the latest run id of each render layer in a locked table and tests tile requests against
 * it.
 */
#include "worldgen_core/sampler/render_runs.h"

#include <algorithm>

namespace vrl::wg {

Status set_current_render_run(RenderRunMap& runs, std::string_view renderLayer, std::uint64_t renderRunId) {
  auto table = runs.lock();
  if (!table) return fail(table.error());
  auto found = (*table)->find(renderLayer);
  if (found == (*table)->end()) {
    (*table)->emplace(std::string(renderLayer), renderRunId);
  } else {
    // The id only rises: with 7 stored, setting 5 leaves 7 and setting 9 stores 9.
    found->second = std::max(found->second, renderRunId);
  }
  return {};
}

Outcome<> check_render_run(RenderRunMap& runs, const PreviewTileRequest& request) {
  if (!request.renderLayer || !request.renderRunId) return {};
  auto table = runs.lock();
  if (!table) return fail(table.error());
  auto found = (*table)->find(*request.renderLayer);
  // The test is for equality, so with 7 stored, run 8 is refused just like run 6 until 8 has been
  // set.
  if (found == (*table)->end() || found->second == *request.renderRunId) return {};
  return fail({FailureKind::stale_render_run, "stale render run '" + std::to_string(*request.renderRunId) +
                                                  "' for layer '" + *request.renderLayer + "' (latest is " +
                                                  std::to_string(found->second) + ")"});
}

}  // namespace vrl::wg

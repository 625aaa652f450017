#pragma once
// Render runs: the page numbers its passes over the visible tiles per render
// layer; a tile of any run but the layer's latest is refused before, during
// and after sampling so no worker time goes to tiles the page will drop.
//
// Runs belong to the page that numbered them: they are kept per revision
// lane (one page session) and layer, so a new page (a reload, a second tab)
// starts its own count and never finds its tiles refused by another page's.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/failure.h"
#include "platform/poison_lock.h"
#include "platform/result.h"
#include "worldgen_core/sampler/service/preview_tile.h"

namespace vrl::wg {

struct RenderRunTable {
  struct Lane {
    std::map<std::string, std::uint64_t, std::less<>> runs;  // layer -> latest run id
    std::uint64_t last_set = 0;                              // when a run of this lane was last set
  };
  // By revision lane; the empty lane holds runs set without a revision,
  // which cover every lane that has no run of its own for the layer.
  std::map<std::string, Lane, std::less<>> lanes;
  std::uint64_t sets = 0;
};
using RenderRunMap = PoisonLock<RenderRunTable>;

inline constexpr char kRenderRunLockPoisoned[] = "current render run lock poisoned";

// Lanes kept at most; past it the lane set least recently is forgotten (its
// tiles are then current again, which costs work, never a wrong picture).
inline constexpr std::size_t kMaxRenderRunLanes = 256;

// Keeps the larger of the stored and the given run id for the lane of
// `revision` (empty: every lane) and the layer: runs never go back.
Status set_current_render_run(RenderRunMap& runs, std::string_view renderLayer, std::uint64_t renderRunId,
                              std::string_view revision = {});

// Current when the request names no layer or no run, when its lane (else
// the empty lane) has no run for the layer yet, or when its run is that
// latest one; otherwise a stale-render-run failure.
Outcome<> check_render_run(RenderRunMap& runs, const PreviewTileRequest& request);

}  // namespace vrl::wg

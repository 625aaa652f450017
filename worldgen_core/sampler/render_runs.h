#pragma once
// Render runs: the page numbers its passes over the visible tiles per render
// layer; a tile of any run but the layer's latest is refused before, during
// and after sampling so no worker time goes to tiles the page will drop.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/failure.h"
#include "platform/result.h"
#include "worldgen_core/sampler/poison_lock.h"
#include "worldgen_core/sampler/preview_tile.h"

namespace vrl::wg {

using RenderRunTable = std::map<std::string, std::uint64_t, std::less<>>;
using RenderRunMap = PoisonLock<RenderRunTable>;

inline constexpr char kRenderRunLockPoisoned[] = "current render run lock poisoned";

// Keeps the larger of the stored and the given run id: runs never go back.
Status set_current_render_run(RenderRunMap& runs, std::string_view renderLayer, std::uint64_t renderRunId);

// Current when the request names no layer or no run, when the layer has no
// run yet, or when its run is the layer's latest; otherwise a stale-render-run
// failure.
Outcome<> check_render_run(RenderRunMap& runs, const PreviewTileRequest& request);

}  // namespace vrl::wg

#pragma once
// Asking the workers for one tile: the job goes on the service's channel
// with a reply channel of its own, and the caller blocks for the answer.
#include "platform/failure.h"
#include "worldgen_core/sampler/service/preview_tile.h"
#include "worldgen_core/sampler/service/sampler_service.h"

namespace vrl::wg {

// The tile, or the worker's failure with its kind and text unchanged. Shapes the workers could
// not sample (tile size outside 1..the service's ceiling, 1024 unless it was
// started with another, a span that is not positive) are refused before
// anything is queued.
Outcome<PreviewTile> request_preview_tile(const SamplerService& service, PreviewTileRequest request);

}  // namespace vrl::wg

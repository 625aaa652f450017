/*
 * Checks a tile request's shape, queues it as a job and blocks on the job's future until an answer
 * arrives.
 */
#include "worldgen_core/sampler/output/tile_request.h"

#include <future>

#include "worldgen_core/sampler/column/grid_walk.h"

namespace vrl::wg {

Outcome<PreviewTile> request_preview_tile(const SamplerService& service, PreviewTileRequest request) {
  if (auto shape = check_tile_shape(request.minX, request.maxX, request.tileSize, service.state().max_tile_size);
      !shape) {
    return fail(shape.error());
  }
  TileJob job{std::move(request), {}};
  // The future is taken first, because sending the job moves its promise away.
  std::future<Outcome<PreviewTile>> answer = job.reply.get_future();
  {
    auto sender = service.state().job_sender.lock();
    if (!sender) return fail(sender.error());
    if (!(*sender)->send(std::move(job))) return fail("sampler thread is gone");
  }
  try {
    return answer.get();
  } catch (const std::future_error&) {
    // A promise destroyed without an answer makes get() throw, which ends here.
    return fail("sampler thread dropped the request");
  }
}

}  // namespace vrl::wg

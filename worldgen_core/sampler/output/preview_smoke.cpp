/*
 * Runs the whole preview path once and reports on it: build a stack from a profile, serialize it,
 * install it in a service of its own, request one tile and summarize the answer. Each step needs
 * the result of the one before, and the first failure ends the run with that step's error. The
 * report joins facts of the built stack with counts taken from the tile.
 */
#include "worldgen_core/sampler/output/preview_smoke.h"

#include <cmath>

#include "contract/minecraft_versions.h"
#include "worldgen_core/sampler/service/stack_install.h"
#include "worldgen_core/sampler/output/tile_request.h"
#include "worldgen_core/sources/preview_stack.h"
#include "worldgen_core/sources/preview_stack_builder.h"

namespace vrl::wg {
namespace {

// Installation and tile request must both use this name, as the request finds its stack by
// revision.
constexpr char kSmokeRevision[] = "profile-smoke:1";

std::uint64_t count_finite(const std::vector<double>& values) {
  std::uint64_t count = 0;
  // Infinities and NaN are left out, so a count below sampled_cells shows that some samples gave
  // no usable number.
  for (double value : values) count += std::isfinite(value) ? 1 : 0;
  return count;
}

}  // namespace

Result<ProfilePreviewSmokeResult> smoke_preview_stack(std::string_view profilePath,
                                                      const std::vector<std::string>& selectedSourceKeys,
                                                      std::string_view seed, std::string_view dimension,
                                                      std::int32_t tileSize, bool includeClientExtras) {
  if (tileSize <= 0) return fail("tile_size must be positive");
  if (tileSize > kMaxSmokeTileSize) return fail("tile_size must be <= 256");

  auto stack = build_preview_stack(profilePath, selectedSourceKeys, seed, dimension, versions::kDefaultMinecraftVersion,
                                   includeClientExtras);
  if (!stack) return fail(stack.error());
  auto document = serialize_preview_stack(*stack);
  if (!document) return fail("Could not serialize source profile preview stack: " + document.error());

  // A private service: the program's shared one is never touched.
  auto service = spawn_sampler_threads(1);
  if (!service) return fail(service.error());
  if (auto installed = apply_preview_stack(*service, kSmokeRevision, *document, std::nullopt); !installed) {
    return fail(installed.error());
  }
  PreviewTileRequest request;
  request.revision = kSmokeRevision;
  request.minX = 0.0;
  request.minZ = 0.0;
  // In quarts, so the tile covers 64 x 64 blocks whatever its size; tileSize changes only the
  // step. At 256 cells the step is 0.0625 quarts, a quarter of a block.
  request.maxX = 16.0;
  request.tileSize = tileSize;
  request.surfaceAccuracy = SurfaceAccuracy::Exact;
  // Terrain values are asked for because finite_terrain_samples is counted from them below.
  request.computeTerrain = true;
  auto tile = request_preview_tile(*service, request);
  if (!tile) return fail(tile.error().message);

  ProfilePreviewSmokeResult result;
  // The identity fields come from the built stack, not from the arguments, so they report what the
  // builder settled on.
  result.source_profile_path = stack->source_profile_path;
  result.dimension = stack->dimension;
  result.seed = stack->seed;
  result.selected_source_keys = stack->selected_source_keys;
  result.source_stack_fingerprint = stack->source_stack_fingerprint;
  result.sampled_cells = tile->biomes.size();
  result.tile_size = tile->tileSize;
  result.palette = tile->palette;
  result.finite_surface_samples = count_finite(tile->surface);
  result.finite_terrain_samples = count_finite(tile->terrain);
  result.warnings = stack->warnings;
  return result;
}

}  // namespace vrl::wg

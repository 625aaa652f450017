#include "worldgen_core/sampler/output/preview_smoke.h"

#include <cmath>

#include "contract/minecraft_versions.h"
#include "platform/json_io.h"
#include "worldgen_core/sampler/service/stack_install.h"
#include "worldgen_core/sampler/output/tile_request.h"
#include "worldgen_core/sources/preview_stack.h"
#include "worldgen_core/sources/preview_stack_builder.h"

namespace vrl::wg {
namespace {

constexpr char kSmokeRevision[] = "profile-smoke:1";

std::uint64_t count_finite(const std::vector<double>& values) {
  std::uint64_t count = 0;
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
  request.maxX = 16.0;
  request.tileSize = tileSize;
  request.surfaceAccuracy = SurfaceAccuracy::Exact;
  request.computeTerrain = true;
  auto tile = request_preview_tile(*service, request);
  if (!tile) return fail(tile.error().message);

  ProfilePreviewSmokeResult result;
  result.sourceProfilePath = stack->source_profile_path;
  result.dimension = stack->dimension;
  result.seed = stack->seed;
  result.selectedSourceKeys = stack->selected_source_keys;
  result.sourceStackFingerprint = stack->source_stack_fingerprint;
  result.sampledCells = tile->biomes.size();
  result.tileSize = tile->tileSize;
  result.palette = tile->palette;
  result.finiteSurfaceSamples = count_finite(tile->surface);
  result.finiteTerrainSamples = count_finite(tile->terrain);
  result.warnings = stack->warnings;
  return result;
}

std::string preview_smoke_result_to_json(const ProfilePreviewSmokeResult& result) {
  json::Json out = json::Json::object();
  out["schema"] = "veyra-relief-lab-next.profile-preview-smoke.v1";
  out["sourceProfilePath"] = result.sourceProfilePath;
  out["dimension"] = result.dimension;
  out["seed"] = result.seed;
  out["selectedSourceKeys"] = result.selectedSourceKeys;
  out["sourceStackFingerprint"] = result.sourceStackFingerprint;
  out["sampledCells"] = result.sampledCells;
  out["tileSize"] = result.tileSize;
  out["palette"] = result.palette;
  out["finiteSurfaceSamples"] = result.finiteSurfaceSamples;
  out["finiteTerrainSamples"] = result.finiteTerrainSamples;
  out["warnings"] = result.warnings;
  return json::dump_compact(out);
}

}  // namespace vrl::wg

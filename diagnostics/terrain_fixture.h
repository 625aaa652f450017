#pragma once
// Terrain fixtures: a grid of surface height, slope, water and biome over a
// rectangle of a preview stack, for offline path-planning tools, finished
// with a content hash that does not depend on the file form.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_io.h"
#include "platform/result.h"
#include "worldgen_core/sampler/service/preview_tile.h"
#include "worldgen_core/sampler/service/sampler_service.h"

namespace vrl::diagnostics {

inline constexpr std::string_view kTerrainFixtureSchema = "veyra.path.mock-terrain-fixture.v2";
inline constexpr std::size_t kTerrainRecordBytes = 16;
inline constexpr std::uint16_t kNoBiomeRecord = 0xFFFF;
inline constexpr std::uint64_t kMaxTerrainCellsPerAxis = 1024;
// The tile of the widest export: its cells and a one-cell slope halo on
// either side. Above the shared service's tile ceiling, so the export asks
// a private service started with this one.
inline constexpr std::int32_t kTerrainTileCeiling = static_cast<std::int32_t>(kMaxTerrainCellsPerAxis) + 2;

// Coordinates and step in tile units (quarts); cells start at the minima and
// stop one step before the maxima.
struct TerrainExportRequest {
  std::int32_t minX = 0;
  std::int32_t minZ = 0;
  std::int32_t maxX = 0;
  std::int32_t maxZ = 0;
  std::int32_t step = 1;
  double seaLevel = 63.0;
  bool biomes = true;
  json::SortedJson identity = json::SortedJson::object();
};

struct TerrainBounds {
  std::int32_t minX = 0;
  std::int32_t minZ = 0;
  std::int32_t maxX = 0;
  std::int32_t maxZ = 0;
};

struct TerrainFixtureCell {
  float height = 0.0f;
  bool water = false;
  float slopeRise = 0.0f;
  float slopeGrade = 0.0f;
  std::optional<std::uint16_t> biome;  // index into the fixture's biomePalette
};

struct TerrainGridSize {
  std::uint64_t width = 0;
  std::uint64_t depth = 0;
};

struct TerrainFixture {
  std::string id;
  std::string contentSha256;
  std::string schema{kTerrainFixtureSchema};
  json::SortedJson identity = json::SortedJson::object();
  TerrainBounds bounds;
  std::int32_t step = 1;
  std::uint64_t width = 0;
  std::uint64_t depth = 0;
  std::uint64_t cellCount = 0;
  std::vector<std::string> channels;
  std::vector<std::string> biomePalette;
  // Row after row (z ascending), x ascending within a row.
  std::vector<TerrainFixtureCell> cells;

  const TerrainFixtureCell& cell(std::uint64_t x, std::uint64_t z) const { return cells[z * width + x]; }
};

// (width, depth) of a request, checked before anything is sampled.
Result<TerrainGridSize> validate_terrain_request(const TerrainExportRequest& request);

// Validates, asks the service for one tile covering the cells and their
// one-cell halo, and exports it. The service already holds the stack under
// `revision`; its failure texts are passed on unchanged.
Result<TerrainFixture> sample_terrain_region(const wg::SamplerService& service, const std::string& revision,
                                             const TerrainExportRequest& request);

// The fixture of a validated request from a tile whose minimum corner lies
// one step west and north of the request's (so every cell has its four
// neighbours in the tile).
Result<TerrainFixture> export_terrain_fixture(const TerrainExportRequest& request, std::uint64_t width,
                                              std::uint64_t depth, const wg::PreviewTile& tile);

// Appends the 16-byte little-endian records of the cells, shared by the
// content hash and the binary form, to a buffer that may hold more.
void append_terrain_records(std::span<const TerrainFixtureCell> cells, std::string& out);

// Whole numbers (up to 2^63 in magnitude) become integers, so 63.0 and 63
// hash alike; other numbers stay as they are.
void canonicalize_json_numbers(json::SortedJson& value);

}  // namespace vrl::diagnostics

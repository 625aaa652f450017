/*
 * Builds a terrain fixture from one sampler tile and seals it with a content hash.
 * sample_terrain_region validates the request, asks for a square tile that reaches one step beyond
 * the rectangle, and hands it to export_terrain_fixture. That function reads each cell with its
 * four neighbours, derives water and slope, and gives up on the whole fixture at the first cell it
 * cannot express. The hash covers a compact JSON text of the metadata followed by the binary cell
 * records, so key names, number normalisation and record layout all feed into the fixture's id.
 */
#include "diagnostics/terrain_fixture.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <string>
#include <tuple>

#include "platform/digest.h"
#include "worldgen_core/sampler/column/grid_walk.h"
#include "worldgen_core/sampler/output/tile_request.h"

namespace vrl::diagnostics {
namespace {

// Matched as parts of the biome name, case-sensitively: "minecraft:frozen_river" counts through
// "river", "minecraft:mangrove_swamp" through "swamp".
constexpr std::array<std::string_view, 5> kWaterWords = {"ocean", "river", "marsh", "wetland", "swamp"};

bool names_water(std::string_view biome) {
  return std::ranges::any_of(kWaterWords, [biome](std::string_view word) { return biome.contains(word); });
}

// x and z are cell indexes counted from the rectangle's minimum corner, not world coordinates.
std::string non_finite_at(std::uint64_t x, std::uint64_t z) {
  return "non-finite terrain sample at " + std::to_string(x) + "," + std::to_string(z);
}

// The sampler answers +infinity for a column without any surface: void, as
// most of the End is. A fixture has no way to say so for a cell (its records
// carry a height and no flag for it), so such a rectangle cannot be exported.
bool is_void(double surface) { return surface == std::numeric_limits<double>::infinity(); }

// The failure of cell (x, z) when void lies at quart (quart_x, quart_z): the
// cell itself or one of its neighbours.
std::string void_at(std::uint64_t x, std::uint64_t z, std::int64_t quart_x, std::int64_t quart_z, bool neighbour) {
  // Names both the cell index and the place in the world. A quart is four blocks wide, so quart
  // -25 is reported as block -100.
  return non_finite_at(x, z) + ": the rectangle holds void (no surface)" + (neighbour ? " next to that cell," : "") +
         " at quart x " + std::to_string(quart_x) + ", z " + std::to_string(quart_z) + " (block x " +
         std::to_string(quart_x * 4) + ", z " + std::to_string(quart_z * 4) +
         "); a terrain fixture needs a surface at every cell and one step around it, so choose a rectangle over land "
         "only, for example around an island (the End's main island lies around block 0, 0)";
}

// The list is part of the hashed text, so its order and spelling matter as much as its content.
std::vector<std::string> channels_for(bool biomes) {
  std::vector<std::string> channels = {"height", "water", "slopeRise", "slopeGrade"};
  if (biomes) channels.emplace_back("biome");
  return channels;
}

// Shifting makes the result independent of the machine's byte order: 0x01020304 is written as 04
// 03 02 01. Returns the position after the four bytes.
char* write_le(std::uint32_t value, char* out) {
  for (int shift = 0; shift < 32; shift += 8) *out++ = static_cast<char>((value >> shift) & 0xFF);
  return out;
}

// The records pass to the hash through one small buffer: it reads them in
// order, never all at once.
constexpr std::size_t kRecordsPerHashPiece = 4096;

// The part of the hash input that comes before the records. The id and contentSha256 are left out
// since they are derived from this text, and the cells since they follow in binary.
Result<std::string> content_text(const TerrainFixture& fixture) {
  json::SortedJson content = json::SortedJson::object();
  content["schema"] = fixture.schema;
  content["identity"] = fixture.identity;
  content["bounds"] = {{"minX", fixture.bounds.minX},
                       {"minZ", fixture.bounds.minZ},
                       {"maxX", fixture.bounds.maxX},
                       {"maxZ", fixture.bounds.maxZ}};
  content["step"] = fixture.step;
  content["width"] = fixture.width;
  content["depth"] = fixture.depth;
  content["cellCount"] = fixture.cellCount;
  content["channels"] = fixture.channels;
  content["biomePalette"] = fixture.biomePalette;
  content["recordLayoutVersion"] = 1;
  // Reaches into the nested identity and bounds too, but works on this copy, so the fixture keeps
  // its numbers as they were.
  canonicalize_json_numbers(content);
  try {
    return json::dump_compact(content);
  } catch (const std::exception& error) {
    return fail(error.what());
  }
}

// A double in its shortest decimal form, a whole one without a point.
std::string shortest_decimal(double value) {
  // The shortest form of a double takes at most 24 characters, so the buffer suffices and the
  // error code needs no check.
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end);
}

}  // namespace

Result<TerrainGridSize> validate_terrain_request(const TerrainExportRequest& request) {
  constexpr std::array<std::int32_t, 7> kSteps = {1, 2, 4, 8, 16, 32, 64};
  if (std::ranges::find(kSteps, request.step) == kSteps.end()) return fail("step must be one of 1,2,4,8,16,32,64");
  std::int32_t span_x = 0;
  // Two valid bounds can still lie too far apart: -2000000000 and 2000000000 differ by 4000000000,
  // more than 32 bits hold.
  if (__builtin_sub_overflow(request.maxX, request.minX, &span_x)) return fail("x bounds overflow");
  std::int32_t span_z = 0;
  if (__builtin_sub_overflow(request.maxZ, request.minZ, &span_z)) return fail("z bounds overflow");
  // The step is known to be non-zero here, so the remainders are defined. With step 8, a span of
  // 100 is refused (remainder 4), while 96 gives 12 cells.
  if (span_x <= 0 || span_z <= 0 || span_x % request.step != 0 || span_z % request.step != 0) {
    return fail("bounds must have positive area and align to step");
  }
  // A NaN would make the water comparison false for every height.
  if (!std::isfinite(request.seaLevel)) return fail("sea level must be finite");
  const TerrainGridSize size{static_cast<std::uint64_t>(span_x / request.step),
                             static_cast<std::uint64_t>(span_z / request.step)};
  // The limit counts cells, not quarts: a span of 65536 is accepted at step 64, as that makes 1024
  // cells. Limiting both axes also limits the product, to 1048576.
  if (size.width > kMaxTerrainCellsPerAxis || size.depth > kMaxTerrainCellsPerAxis) {
    return fail("terrain export exceeds " + std::to_string(kMaxTerrainCellsPerAxis * kMaxTerrainCellsPerAxis) +
                " cells or 1024 cells per axis");
  }
  return size;
}

Result<TerrainFixture> sample_terrain_region(const wg::SamplerService& service, const std::string& revision,
                                             const TerrainExportRequest& request) {
  const auto size = validate_terrain_request(request);
  if (!size) return fail(size.error());
  // The tile is square, so the longer side decides, plus one halo sample at each end. A grid of
  // 100 by 40 cells asks for 102 samples per side, and the surplus in z goes unread.
  const std::uint64_t axis = std::max(size->width, size->depth) + 2;
  if (axis > static_cast<std::uint64_t>(kTerrainTileCeiling)) return fail("slope halo exceeds sampler axis ceiling");
  const double step = request.step;
  wg::PreviewTileRequest tile_request;
  tile_request.revision = revision;
  // Converted before subtracting, so a minimum near the 32-bit limit cannot overflow.
  tile_request.minX = static_cast<double>(request.minX) - step;
  tile_request.minZ = static_cast<double>(request.minZ) - step;
  // Chosen so that the span divided by tileSize is exactly the step: for minX 0, step 4 and 102
  // samples it runs from -4 to 404, and 408 / 102 = 4.
  tile_request.maxX = tile_request.minX + static_cast<double>(axis) * step;
  tile_request.tileSize = static_cast<std::int32_t>(axis);
  // The export's identity states "exact" as its surface accuracy; the two have to change together.
  tile_request.surfaceAccuracy = wg::SurfaceAccuracy::Exact;
  tile_request.computeTerrain = false;
  const auto tile = wg::request_preview_tile(service, std::move(tile_request));
  if (!tile) return fail(tile.error().message);
  // With another spacing the heights would belong to other places than the bounds claim, and
  // slopeGrade would be divided by the wrong distance.
  if (std::abs(tile->stepQuart - step) > 0x1p-52) {
    return fail("sampler step " + shortest_decimal(tile->stepQuart) + " differs from requested " +
                std::to_string(request.step));
  }
  return export_terrain_fixture(request, size->width, size->depth, *tile);
}

Result<TerrainFixture> export_terrain_fixture(const TerrainExportRequest& request, std::uint64_t width,
                                              std::uint64_t depth, const wg::PreviewTile& tile) {
  const auto tile_size = static_cast<std::int64_t>(tile.tileSize);
  const std::int64_t side = wg::tile_grid_side(tile.tileSize);
  // Negative sides are clamped first, as the product of two negative numbers would look like a
  // valid sample count.
  const auto samples = static_cast<std::uint64_t>(std::max<std::int64_t>(side, 0) * std::max<std::int64_t>(side, 0));
  // The sign is tested before the casts, because a negative size cast to unsigned would pass as a
  // huge one. A tile larger than needed is accepted.
  if (tile_size < 0 || static_cast<std::uint64_t>(tile_size) < width + 2 ||
      static_cast<std::uint64_t>(tile_size) < depth + 2 || tile.surface.size() < samples ||
      tile.biomes.size() < samples) {
    return fail("sampler response does not contain the required four-cardinal slope halo");
  }

  // Tile palette index -> output index (palette sorted by bytes), and
  // whether the biome counts as water whatever its height.
  std::vector<std::uint16_t> output_index(tile.palette.size(), kNoBiomeRecord);
  std::vector<bool> wet(tile.palette.size());
  TerrainFixture fixture;
  // Filled even when biomes are not exported, since the water flag depends on them either way.
  for (std::size_t i = 0; i < tile.palette.size(); ++i) wet[i] = names_water(tile.palette[i]);
  if (request.biomes) {
    fixture.biomePalette = tile.palette;
    // Sorting makes the indexes independent of the sampler's palette order, and unique only
    // removes repeats that are adjacent. A tile palette of river, beach, river becomes beach,
    // river, with output_index 1, 0, 1. Names that no cell uses stay in.
    std::ranges::sort(fixture.biomePalette);
    const auto repeats = std::ranges::unique(fixture.biomePalette);
    fixture.biomePalette.erase(repeats.begin(), repeats.end());
    for (std::size_t i = 0; i < tile.palette.size(); ++i) {
      const auto found = std::ranges::lower_bound(fixture.biomePalette, tile.palette[i]);
      output_index[i] = static_cast<std::uint16_t>(found - fixture.biomePalette.begin());
    }
  }
  fixture.identity = request.identity;
  fixture.bounds = {request.minX, request.minZ, request.maxX, request.maxZ};
  fixture.step = request.step;
  fixture.width = width;
  fixture.depth = depth;
  fixture.cellCount = width * depth;
  fixture.channels = channels_for(request.biomes);
  fixture.cells.reserve(fixture.cellCount);

  // Cell (x, z) is tile sample (x + 1, z + 1); tile sample (i, j), from -1,
  // sits at (i + 1) * side + (j + 1).
  const auto at = [side](std::uint64_t i, std::uint64_t j) {
    // The x index picks the stretch of `side` samples and z the place within it, so x neighbours
    // lie `side` apart and z neighbours next to each other. With side 10, at(1, 1) is 22.
    return static_cast<std::size_t>((i + 1) * static_cast<std::uint64_t>(side) + (j + 1));
  };
  const double step = request.step;
  // Where a sample lies, in quarts: `offset` steps from the cell west (x) and north (z).
  const auto quart = [&request](std::int32_t min, std::uint64_t index, int offset) {
    // Computed in 64 bits. With min -100, index 3, offset -1 and step 4 this is -100 + 2 * 4 =
    // -92.
    return static_cast<std::int64_t>(min) + (static_cast<std::int64_t>(index) + offset) * request.step;
  };
  // z outside and x inside gives the row order that TerrainFixture::cell() relies on.
  for (std::uint64_t z = 0; z < depth; ++z) {
    for (std::uint64_t x = 0; x < width; ++x) {
      const std::size_t centre = at(x + 1, z + 1);
      const double h = tile.surface[centre];
      // Tested before the general check, which would also catch infinity but could not say where
      // the void lies.
      if (is_void(h)) return fail(void_at(x, z, quart(request.minX, x, 0), quart(request.minZ, z, 0), false));
      if (!std::isfinite(h)) return fail(non_finite_at(x, z));
      double rise = 0.0;
      // West, east, north and south, each with its offset from the cell.
      const std::array<std::tuple<std::size_t, int, int>, 4> neighbours = {
          {{at(x, z + 1), -1, 0}, {at(x + 2, z + 1), 1, 0}, {at(x + 1, z), 0, -1}, {at(x + 1, z + 2), 0, 1}}};
      for (const auto& [neighbour, dx, dz] : neighbours) {
        if (is_void(tile.surface[neighbour])) {
          return fail(void_at(x, z, quart(request.minX, x, dx), quart(request.minZ, z, dz), true));
        }
        const double difference = std::abs(tile.surface[neighbour] - h);
        // A NaN neighbour is passed over here; inside the rectangle it fails when its own turn as
        // a cell comes. For height 64 with neighbours 66, 61, 64 and 65 the rise is 3, which at
        // step 4 gives a grade of 0.75.
        if (!std::isnan(difference)) rise = std::max(rise, difference);
      }
      if (std::isinf(rise)) return fail(non_finite_at(x, z));
      if (centre >= tile.biomes.size()) return fail("missing biome sample");
      const std::uint16_t biome = tile.biomes[centre];
      // Guards both lookups below, since wet and output_index are as long as the tile's palette.
      if (biome >= tile.palette.size()) return fail("biome palette index out of range");
      TerrainFixtureCell cell;
      cell.height = static_cast<float>(h);
      // Judged on the double, before narrowing to float. The comparison is strict: at sea level 63
      // a height of 63 is dry unless the biome itself is wet.
      cell.water = h < request.seaLevel || wet[biome];
      cell.slopeRise = static_cast<float>(rise);
      cell.slopeGrade = static_cast<float>(rise / step);
      if (request.biomes) cell.biome = output_index[biome];
      fixture.cells.push_back(cell);
    }
  }

  // Everything content_text reads has to be set by now; a field changed later would no longer
  // match the hash.
  auto text = content_text(fixture);
  if (!text) return fail(text.error());
  digest::Sha256Stream hash;
  hash.update(*text);
  std::string piece;
  piece.reserve(kTerrainRecordBytes * kRecordsPerHashPiece);
  const std::span<const TerrainFixtureCell> cells(fixture.cells);
  for (std::size_t first = 0; first < cells.size(); first += kRecordsPerHashPiece) {
    piece.clear();
    // The last piece may be shorter: 10000 cells are hashed as 4096, 4096 and 1808.
    append_terrain_records(cells.subspan(first, std::min(kRecordsPerHashPiece, cells.size() - first)), piece);
    hash.update(piece);
  }
  fixture.contentSha256 = hash.hex_digest();
  // Half of the 64 hex digits, so equal content gives an equal id.
  fixture.id = "vrl-terrain-" + fixture.contentSha256.substr(0, 32);
  return fixture;
}

void append_terrain_records(std::span<const TerrainFixtureCell> cells, std::string& out) {
  const std::size_t start = out.size();
  // Each record holds height, rise and grade at bytes 0, 4 and 8, the biome at 12, water at 14 and
  // a zero at 15. The callback reports the full size, so it must write each new byte; existing
  // bytes before `start` are kept.
  out.resize_and_overwrite(start + kTerrainRecordBytes * cells.size(), [&](char* data, std::size_t size) {
    char* record = data + start;
    for (const TerrainFixtureCell& cell : cells) {
      record = write_le(std::bit_cast<std::uint32_t>(cell.height), record);
      record = write_le(std::bit_cast<std::uint32_t>(cell.slopeRise), record);
      record = write_le(std::bit_cast<std::uint32_t>(cell.slopeGrade), record);
      const std::uint16_t biome = cell.biome.value_or(kNoBiomeRecord);
      *record++ = static_cast<char>(biome & 0xFF);
      *record++ = static_cast<char>(biome >> 8);
      *record++ = static_cast<char>(cell.water ? 1 : 0);
      *record++ = '\0';
    }
    return size;
  });
}

void canonicalize_json_numbers(json::SortedJson& value) {
  if (value.is_structured()) {
    for (auto& member : value) canonicalize_json_numbers(member);
    return;
  }
  if (!value.is_number()) return;
  const double f = value.get<double>();
  constexpr double kTwoTo63 = 9223372036854775808.0;
  // Fractions and values beyond 2^63 keep their form. Negative zero passes and becomes plain 0.
  if (!std::isfinite(f) || std::trunc(f) != f || std::abs(f) > kTwoTo63) return;
  // 2^63 itself is one more than a signed 64-bit integer holds, and casting it would be undefined,
  // so it becomes the maximum. -2^63 fits and is cast normally.
  value = f >= kTwoTo63 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(f);
}

}  // namespace vrl::diagnostics

// A row of quart cells sampled one after another keeps each noise's corner
// hashes from cell to cell; the climate and the biomes must be exactly
// those of each cell sampled alone, in every vanilla version's overworld.
#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/json_io.h"

#include "worldgen_core/biome/biome_sampling.h"
#include "worldgen_core/biome/climate_sampler.h"
#include "worldgen_core/density/density_eval.h"
#include "worldgen_core/noise/simd_support.h"
#include "worldgen_core/sampler/column/grid_walk.h"
#include "worldgen_core/sampler/column/tile_sampling.h"
#include "worldgen_core/sampler/service/vanilla_fill_in.h"

namespace vrl::wg {
namespace {

const char* const kVersions[] = {"1_19", "1_20", "1_21_1", "1_21_11"};

CompiledPreviewStack overworld(const std::string& version, const std::string& seed) {
  StackDocument document = {{"schema", kPreviewStackSchema},
                            {"seed", seed},
                            {"minecraftVersion", version},
                            {"dimension", "minecraft:overworld"}};
  EXPECT_TRUE(fill_in_vanilla_preview_defaults(document).has_value());
  auto stack = read_preview_stack_payload(document);
  EXPECT_TRUE(stack.has_value()) << (stack ? "" : stack.error());
  return std::move(*stack);
}

// The six router functions at one block position, each evaluated alone on
// a scratch of its own, as a single point (the sampler's mode for vanilla).
std::vector<double> climate_alone(const CompiledPreviewStack& stack, double x, double y, double z) {
  const ClimateSampler& c = stack.climate;
  std::vector<double> out;
  for (const DensityNodeId node : {c.temperature, c.vegetation, c.continents, c.erosion, c.depth, c.ridges}) {
    DensityScratch alone;
    out.push_back(density_compute(stack.context.program, alone, node, x, y, z, c.mode));
  }
  return out;
}

std::vector<std::uint64_t> bits_of(const TargetPoint& t) {
  return {std::bit_cast<std::uint64_t>(t.temperature),     std::bit_cast<std::uint64_t>(t.humidity),
          std::bit_cast<std::uint64_t>(t.continentalness), std::bit_cast<std::uint64_t>(t.erosion),
          std::bit_cast<std::uint64_t>(t.depth),           std::bit_cast<std::uint64_t>(t.weirdness)};
}

std::vector<std::uint64_t> bits_of(const std::vector<double>& values) {
  std::vector<std::uint64_t> out;
  for (const double v : values) out.push_back(std::bit_cast<std::uint64_t>(v));
  return out;
}

// Rows of quart cells along x: across zero, far out on the negative side,
// lengths 1 and odd, and one at a y that moves the depth.
struct Row {
  double qx, qy, qz;
  int length;
};
constexpr Row kRows[] = {{-128, 16, -3, 256}, {-250000, -8, -777777, 256}, {4097, 30, 12, 1}, {-33, 0, 65, 31}};

TEST(ClimateRows, RowsGiveEachCellsClimateBitForBit) {
  for (const char* version : kVersions) {
    SCOPED_TRACE(version);
    const CompiledPreviewStack stack = overworld(version, "climate rows");
    DensityScratch row_scratch;  // kept along every row, as a tile keeps it
    for (const Row& row : kRows) {
      for (int i = 0; i < row.length; ++i) {
        const double qx = row.qx + i;
        const TargetPoint target =
            sample_climate_target(stack.climate, stack.context.program, row_scratch, qx, row.qy, row.qz);
        ASSERT_EQ(bits_of(target), bits_of(climate_alone(stack, 4 * qx, 4 * row.qy, 4 * row.qz)))
            << "quart " << qx << ", " << row.qy << ", " << row.qz;
      }
    }
  }
}

// The five climate noises read straight give the plan's climate: against
// the same sampler without its direct reads, both kept along the rows, in
// several versions and seeds.
TEST(ClimateRows, DirectNoisesGiveThePlansClimate) {
  for (const char* version : kVersions) {
    for (const char* seed : {"direct noises", "-4172144997902289642", "0"}) {
      SCOPED_TRACE(std::string(version) + " seed " + seed);
      const CompiledPreviewStack stack = overworld(version, seed);
      const ClimateSampler& direct = stack.climate;
      // All but the depth, which reads the others as known values.
      ASSERT_EQ(direct.direct.noises.size(), 5u);
      EXPECT_EQ(direct.direct_index, (std::array<std::int32_t, 6>{0, 1, 2, 3, -1, 4}));
      // One position for the five: sampled together where the packed body runs.
      EXPECT_EQ(direct.direct.groups.size(), noise_uses_avx512() ? 1u : 0u);
      ClimateSampler planned = direct;
      planned.direct = {};
      planned.direct_index.fill(-1);
      DensityScratch direct_scratch, planned_scratch;
      for (const Row& row : kRows) {
        for (int i = 0; i < row.length; ++i) {
          const double qx = row.qx + i;
          const TargetPoint read =
              sample_climate_target(direct, stack.context.program, direct_scratch, qx, row.qy, row.qz);
          const TargetPoint plan =
              sample_climate_target(planned, stack.context.program, planned_scratch, qx, row.qy, row.qz);
          ASSERT_EQ(bits_of(read), bits_of(plan)) << "quart " << qx << ", " << row.qy << ", " << row.qz;
        }
      }
    }
  }
}

// A tile's grid, walked row by row with one scratch, against each cell's
// biome sampled on a scratch of its own (the climate search carries its
// hint along the same cells, so ties resolve alike).
TEST(ClimateRows, TileRowsGiveEachPointsBiome) {
  for (const char* version : kVersions) {
    SCOPED_TRACE(version);
    CompiledPreviewStack stack = overworld(version, "tile rows");
    // Biomes at the preview height (quart 16); an empty level range skips the surface search.
    stack.y = 64.0;
    stack.project_down = false;
    stack.levelMinY = 0.0;
    stack.levelMaxY = 0.0;
    const double min_x = -300.0, min_z = 125.0, max_x = -236.0;
    const std::int32_t n = 64;
    PreviewStackScratch scratch;
    auto grid = sample_tile_grid(stack, scratch, min_x, min_z, max_x, n, SurfaceAccuracy::Estimate, false,
                                 [] { return Outcome<>{}; });
    ASSERT_TRUE(grid.has_value());
    const double step = tile_step(min_x, max_x, n);
    const double quart_y = 16.0;
    ClimateSearchHint hint;
    std::size_t cell = 0;
    for (std::int64_t row = 0; row < tile_grid_side(n); ++row) {
      const double x = static_cast<double>(row - 1) * step + min_x;
      for (std::int64_t j = -1; j <= n + 1; ++j, ++cell) {
        const double z = static_cast<double>(j) * step + min_z;
        DensityScratch alone;
        const std::string_view expected = sample_biome_source(*stack.biome_source, x, quart_y, z, stack.climate,
                                                              stack.context.program, alone, hint, false);
        ASSERT_EQ(grid->cells[cell].biome, expected) << "row " << row << ", column " << j;
      }
    }
  }
}

}  // namespace
}  // namespace vrl::wg

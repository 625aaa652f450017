// Biomes read through the preview column sampling of a compiled vanilla
// stack, at the reference positions: the document's seed rule, the vanilla
// fill-in, compilation and the column's quart height all take part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/test_support/test_support.h"
#include "worldgen_core/biome/biome_sampling.h"
#include "worldgen_core/sampler/column/tile_sampling.h"
#include "worldgen_core/sampler/service/vanilla_fill_in.h"
#include "worldgen_core/sources/vanilla_resources.h"

namespace vrl::wg {
namespace {

std::string dimension_id(const std::string& file_stem) {
  if (file_stem == "nether") return "minecraft:the_nether";
  if (file_stem == "end") return "minecraft:the_end";
  return "minecraft:overworld";
}

StackDocument document_for(const std::string& version, const std::string& file_stem, const std::string& seed) {
  StackDocument document = {{"schema", kPreviewStackSchema},
                            {"seed", seed},
                            {"minecraftVersion", version},
                            {"dimension", dimension_id(file_stem)}};
  if (file_stem == "large_biomes") {
    auto resources = resolve_vanilla_preview_resources(version);
    EXPECT_TRUE(resources.has_value());
    document["noiseGeneratorSettingsJson"] = resources->noise_settings.at("minecraft:large_biomes");
  }
  EXPECT_TRUE(fill_in_vanilla_preview_defaults(document).has_value());
  return document;
}

TEST(ColumnBiomeOracle, AgreesWithTheReferenceBiomes) {
  const std::filesystem::path root = vrl::testing::oracle_dir() / "biomes";
  int files = 0;
  for (const auto& version_dir : std::filesystem::directory_iterator(root)) {
    for (const auto& file : std::filesystem::directory_iterator(version_dir.path())) {
      const json::Json reference = vrl::testing::read_json(file.path());
      const std::string version = reference["version"].get<std::string>();
      const std::string stem = file.path().stem().string();
      std::size_t agree = 0, total = 0;
      for (const json::Json& seed : reference["seeds"]) {
        auto stack = read_preview_stack_payload(document_for(version, stem, seed["seed"].get<std::string>()));
        ASSERT_TRUE(stack.has_value()) << stack.error();
        // Biomes at the preview height itself; an empty level range skips the surface search.
        stack->project_down = false;
        stack->levelMinY = 0.0;
        stack->levelMaxY = 0.0;
        const json::Json& positions = seed["positions"];
        PreviewStackScratch scratch;
        PreviewStackScratch direct_scratch;
        for (std::size_t k = 0; k < positions.size(); ++k) {
          stack->y = positions[k][1].get<double>() * 4.0;
          const ColumnSample sample = sample_column(*stack, scratch, positions[k][0].get<double>(),
                                                    positions[k][2].get<double>(), SurfaceAccuracy::Estimate, false);
          const std::string expected = reference["palette"][seed["biome"][k].get<std::size_t>()].get<std::string>();
          agree += sample.biome == expected;
          ++total;
          // The column reads exactly what the biome source gives at that quart.
          const std::string_view direct =
              sample_biome_source(*stack->biome_source, positions[k][0].get<double>(), positions[k][1].get<double>(),
                                  positions[k][2].get<double>(), stack->climate, stack->context.program,
                                  direct_scratch.density, direct_scratch.climate_search, false);
          ASSERT_EQ(sample.biome, direct) << file.path() << " position " << k;
        }
      }
      ++files;
      std::printf("%s/%s: %zu of %zu\n", version.c_str(), stem.c_str(), agree, total);
      // At least 99.9 %; files of fewer than 1000 positions may differ at one,
      // an exact climate tie that the reference itself resolves otherwise.
      EXPECT_GE(static_cast<double>(agree), std::min(0.999 * static_cast<double>(total), total - 1.0)) << file.path();
    }
  }
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace vrl::wg

// The surface search that skips runs of heights ruled out by the column
// bounds finds the plain search's surface, bit for bit, with fewer final
// density evaluations.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/json_io.h"
#include "platform/test_support/test_support.h"
#include "worldgen_core/density/density_eval.h"
#include "worldgen_core/sampler/service/stack_install.h"
#include "worldgen_core/sampler/column/surface_search.h"
#include "worldgen_core/sampler/column/tile_sampling.h"
#include "worldgen_core/sampler/service/vanilla_fill_in.h"

namespace vrl::wg {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Solid where `solid_at` says, counting every height asked about; the
// exact run test of a ground that is solid at and below `ground` and in
// [pocket_lo, pocket_hi].
struct Column {
  double ground;
  double pocket_lo = kInf, pocket_hi = kInf;
  int probes = 0;

  bool solid_at(double h) const { return h <= ground || (h >= pocket_lo && h <= pocket_hi); }
  bool operator()(double h) {
    ++probes;
    return solid_at(h);
  }
  bool may_be_solid(double lo, double hi) const { return lo <= ground || (hi >= pocket_lo && lo <= pocket_hi); }
};

TEST(PrunedSurfaceSearch, FindsThePlainSurfaceWithFewerProbes) {
  const struct {
    double ground, pocket_lo, pocket_hi;
    double estimate;
    SurfaceAccuracy accuracy;
    LevelRange range;
  } cases[] = {
      {64, kInf, kInf, kInf, SurfaceAccuracy::Exact, {-64, 319}},
      {-64, kInf, kInf, kInf, SurfaceAccuracy::Exact, {-64, 319}},
      {-100, kInf, kInf, kInf, SurfaceAccuracy::Exact, {-64, 319}},  // no surface at all
      {319, kInf, kInf, kInf, SurfaceAccuracy::Exact, {-64, 319}},
      {64, 300, 301, kInf, SurfaceAccuracy::Exact, {-64, 319}},  // a pocket on a coarse height
      {64, 297, 298, kInf, SurfaceAccuracy::Exact, {-64, 319}},  // a pocket between coarse heights
      {64.5, kInf, kInf, 70.4, SurfaceAccuracy::Local, {-64, 319}},
      {20, kInf, kInf, 70.4, SurfaceAccuracy::Local, {-64, 319}},   // below the window: the estimate
      {-30, kInf, kInf, 70.4, SurfaceAccuracy::Exact, {-64, 319}},  // below the window: the whole level
      {64, kInf, kInf, std::nan(""), SurfaceAccuracy::Exact, {-64, 319}},
      {17.25, kInf, kInf, kInf, SurfaceAccuracy::Exact, {-63.5, 200.75}},
      {64, kInf, kInf, kInf, SurfaceAccuracy::Exact, {-1e300, 1e300}},  // ends instead of spinning
      // Local without an estimate, found from the highest solid block: on
      // the coarse grid (319 - 4k), just above it, and a pocket between
      // coarse heights that the coarse pass steps over onto the ground.
      {63, kInf, kInf, kInf, SurfaceAccuracy::Local, {-64, 319}},
      {64, kInf, kInf, kInf, SurfaceAccuracy::Local, {-64, 319}},
      {-100, kInf, kInf, kInf, SurfaceAccuracy::Local, {-64, 319}},
      {64, 294, 297, kInf, SurfaceAccuracy::Local, {-64, 319}},
      {64, 296, 297, kInf, SurfaceAccuracy::Local, {-64, 319}},
      {-63, 318, 318, kInf, SurfaceAccuracy::Local, {-64, 319}},  // nothing on the grid below the pocket
      {17.25, kInf, kInf, kInf, SurfaceAccuracy::Local, {-63.5, 200.75}},
      {64, kInf, kInf, kInf, SurfaceAccuracy::Local, {-1e300, 1e300}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "ground " << c.ground << " pocket " << c.pocket_lo << " estimate "
                                      << c.estimate << " range " << c.range.lo << ".." << c.range.hi);
    Column plain{c.ground, c.pocket_lo, c.pocket_hi};
    const double expected = search_surface(plain, c.estimate, c.accuracy, c.range);
    // A neighbour's hint, good, bad or absent, changes the questions only;
    // so does splitting them for bounds that loosen with their span.
    for (const double given_hint : {std::nan(""), -64.0, 59.0, 63.0, 64.0, 200.0, 299.0, 319.0, 1e9}) {
      for (const bool spans_loosen : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "hint " << given_hint << (spans_loosen ? ", spans loosen" : ""));
        Column pruned{c.ground, c.pocket_lo, c.pocket_hi};
        double hint = given_hint;
        const double found = search_surface(
            pruned, [&](double lo, double hi) { return pruned.may_be_solid(lo, hi); }, c.estimate, c.accuracy, c.range,
            &hint, spans_loosen);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(found), std::bit_cast<std::uint64_t>(expected));
        EXPECT_LE(pruned.probes, plain.probes);
      }
    }
  }
  // The whole level above a ground at 64: only the cell holding it is
  // probed, and with the last column's hint three questions find it.
  Column pruned{64};
  int questions = 0;
  const auto ask = [&](double lo, double hi) {
    ++questions;
    return pruned.may_be_solid(lo, hi);
  };
  double hint = std::nan("");
  search_surface(pruned, ask, kInf, SurfaceAccuracy::Exact, {-64, 319}, &hint);
  EXPECT_LE(pruned.probes, 8);
  EXPECT_EQ(hint, 71.0);  // the part 71..64 may be solid
  questions = 0;
  search_surface(pruned, ask, kInf, SurfaceAccuracy::Exact, {-64, 319}, &hint);
  EXPECT_EQ(questions, 3);  // above the hint, the run 71..40, the part 71..64
}

StackDocument vanilla_document(const std::string& seed, const std::string& dimension,
                               const std::string& settings_file = "", bool with_estimate = false) {
  StackDocument document = {
      {"schema", kPreviewStackSchema}, {"seed", seed}, {"minecraftVersion", "1_21_1"}, {"dimension", dimension}};
  if (!settings_file.empty()) {
    const auto path = vrl::testing::vanilla_dir() / "1_21_1/data/minecraft/worldgen/noise_settings" / settings_file;
    document["noiseGeneratorSettingsJson"] = StackDocument::parse(vrl::testing::read_file(path));
  }
  if (with_estimate) document["surfaceDensityFunctionId"] = "minecraft:overworld/snowcapped_surface";
  EXPECT_TRUE(fill_in_vanilla_preview_defaults(document));
  return document;
}

// The plain search on the stack's own program, as sample_column searched
// before runs could be skipped.
double plain_surface(const CompiledPreviewStack& stack, DensityScratch& scratch, double x, double z,
                     SurfaceAccuracy accuracy, std::uint64_t& probes) {
  const DensityProgram& program = stack.context.program;
  const double bx = 4.0 * x, bz = 4.0 * z;
  // A vanilla stack's Estimate reads its carried estimate, not searching.
  std::optional<DensityNodeId> estimate_function = stack.surface_function;
  if (!estimate_function && accuracy == SurfaceAccuracy::Estimate) estimate_function = stack.estimate_surface_function;
  const double estimate =
      estimate_function ? density_compute(program, scratch, *estimate_function, bx, stack.y, bz) : kInf;
  const DensityNodeId final_density = stack.context.router_node(RouterSlot::final_density);
  auto solid = [&](double h) {
    ++probes;
    return density_compute(program, scratch, final_density, bx, h, bz) > 0.0;
  };
  return search_surface(solid, estimate, accuracy,
                        level_range(stack.levelMinY, stack.levelMaxY, stack.min_y, stack.height));
}

TEST(PrunedSurfaceSearch, VanillaColumnsKeepTheirSurfaceBits) {
  const struct {
    const char* name;
    StackDocument document;
    int columns;
  } stacks[] = {
      {"overworld", vanilla_document("0", "minecraft:overworld"), 300},
      {"overworld, negative seed", vanilla_document("-7402183923", "minecraft:overworld"), 300},
      {"overworld with estimate", vanilla_document("123", "minecraft:overworld", "", true), 400},
      {"large biomes", vanilla_document("5", "minecraft:overworld", "large_biomes.json"), 200},
      {"amplified", vanilla_document("-5", "minecraft:overworld", "amplified.json"), 200},
      {"nether", vanilla_document("8", "minecraft:the_nether"), 150},
      {"end", vanilla_document("-8", "minecraft:the_end"), 150},
  };
  for (const auto& s : stacks) {
    SCOPED_TRACE(s.name);
    auto compiled = read_preview_stack_payload(s.document);
    ASSERT_TRUE(compiled.has_value()) << compiled.error();
    const CompiledPreviewStack& stack = *compiled;
    PreviewStackScratch scratch;
    for (SurfaceAccuracy accuracy : {SurfaceAccuracy::Estimate, SurfaceAccuracy::Local, SurfaceAccuracy::Exact}) {
      std::uint64_t plain_probes = 0;
      std::uint64_t probes = 0;
      scratch.surface_probes = &probes;
      for (int i = 0; i < s.columns; ++i) {
        // Quart columns along a long diagonal band, some at cell borders
        // and some inside.
        const double x = -3000.0 + 37.0 * i + (i % 3 == 0 ? 0.0 : 0.5 * (i % 5));
        const double z = 1500.0 - 23.0 * i;
        const double expected = plain_surface(stack, scratch.density, x, z, accuracy, plain_probes);
        const double surface = sample_column(stack, scratch, x, z, accuracy, false).surface;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(surface), std::bit_cast<std::uint64_t>(expected))
            << x << ", " << z << ": " << surface << " instead of " << expected;
      }
      EXPECT_LE(probes, plain_probes);
      if (std::string(s.name) == "overworld" && accuracy != SurfaceAccuracy::Estimate) {
        EXPECT_LT(probes * 2, plain_probes);
      }
      // Neighbouring columns, as a tile walks them: each column's search
      // starts from the hint the one before left.
      for (int i = 0; i < s.columns / 4; ++i) {
        const double x = 700.0 + 0.5625 * (i / 16), z = -220.0 + 0.5625 * (i % 16);
        const double expected = plain_surface(stack, scratch.density, x, z, accuracy, plain_probes);
        const double surface = sample_column(stack, scratch, x, z, accuracy, false).surface;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(surface), std::bit_cast<std::uint64_t>(expected))
            << x << ", " << z << ": " << surface << " instead of " << expected;
      }
    }
  }
}

// A column solid only in a pocket far above the ground: the bounds must let
// the search probe the pocket's run.
TEST(PrunedSurfaceSearch, FindsASolidPocketHighUp) {
  const std::string pocket = R"({"type":"minecraft:range_choice","input":{"type":"minecraft:y_clamped_gradient",)"
                             R"("from_y":0,"to_y":1000,"from_value":0,"to_value":1000},)"
                             R"("min_inclusive":288,"max_exclusive":293,"when_in_range":1,)"
                             R"("when_out_of_range":-1})";
  const std::string ground = R"({"type":"minecraft:y_clamped_gradient","from_y":0,"to_y":128,)"
                             R"("from_value":1,"to_value":-1})";
  const StackDocument document = StackDocument::parse(
      R"({"seed":"1","noiseGeneratorSettingsJson":{"noise":{"min_y":-64,"height":384,"size_horizontal":1,)"
      R"("size_vertical":2},"noise_router":{"final_density":{"type":"minecraft:max","argument1":)" +
      pocket + R"(,"argument2":)" + ground +
      R"(}}},"densityFunctions":{},)"
      R"("biomeSourceJson":{"type":"minecraft:fixed","biome":"minecraft:plains"}})");
  auto stack = read_preview_stack_payload(document);
  ASSERT_TRUE(stack.has_value()) << stack.error();
  PreviewStackScratch scratch;
  // The pocket holds blocks 288 to 292: its highest is the surface.
  EXPECT_EQ(sample_column(*stack, scratch, 0.0, 0.0, SurfaceAccuracy::Exact, false).surface, 292.0);
  EXPECT_EQ(sample_column(*stack, scratch, 0.0, 0.0, SurfaceAccuracy::Local, false).surface, 292.0);
  std::uint64_t plain_probes = 0;
  EXPECT_EQ(plain_surface(*stack, scratch.density, 0.0, 0.0, SurfaceAccuracy::Exact, plain_probes), 292.0);
}

}  // namespace
}  // namespace vrl::wg

// The terrain splines of the vanilla data, evaluated at the reference
// coordinate values, must equal the reference floats bit for bit.
#include <bit>
#include <cstdint>
#include <iostream>

#include <gtest/gtest.h>

#include "worldgen_core/density/density_compile.h"
#include "worldgen_core/density/density_eval.h"
#include "worldgen_core/density/density_parse.h"
#include "worldgen_core/density/tests/vanilla_worldgen.h"

namespace vrl::wg {
namespace {

using json::SortedJson;

// The first object of type "minecraft:spline" inside a density function.
const SortedJson* find_spline(const SortedJson& value) {
  if (value.is_object()) {
    // The node is tested before its children, so an outer spline wins over the splines nested in
    // its points. The returned pointer leads into the caller's JSON, which must outlive it.
    if (auto type = value.find("type"); type != value.end() && *type == "minecraft:spline") return &value;
    for (const auto& [key, child] : value.items()) {
      if (const SortedJson* found = find_spline(child)) return found;
    }
  }
  // Arrays end up here too, since the search descends through objects only.
  return nullptr;
}

TEST(SplineOracle, TerrainSplinesMatchTheReferenceFloats) {
  const SortedJson reference = testing::read_sorted_json(vrl::testing::oracle_dir() / "splines.json");
  const auto& points = reference.at("points");
  ASSERT_FALSE(points.empty());
  for (const auto& spline_case : reference.at("cases")) {
    const std::string id = spline_case.at("density_function");
    const std::string version = spline_case.at("version");
    const auto vanilla = testing::load_vanilla_worldgen(version);
    // Points into `vanilla`, which stays alive until this case is done.
    const SortedJson* spline_json = find_spline(vanilla.density_functions.at(id));
    ASSERT_NE(spline_json, nullptr) << id;
    auto spline = parse_density_function(*spline_json, false);
    ASSERT_TRUE(spline.has_value());
    // The spline's coordinates, in the reference's column order.
    const std::string prefix = id.substr(0, id.find('/'));
    // The amplified functions take their coordinates from the plain overworld folder, so an id
    // starting "minecraft:overworld_amplified/" is mapped to "minecraft:overworld". Other prefixes
    // are used as they are.
    const std::string folder = prefix == "minecraft:overworld_amplified" ? "minecraft:overworld" : prefix;
    const std::array<std::string, 4> coordinate_ids = {folder + "/continents", folder + "/erosion",
                                                       folder + "/ridges_folded", folder + "/ridges"};
    const auto& expected_values = spline_case.at("values");
    // Values are matched to points by index, so the lengths must agree before the loop reads them.
    ASSERT_EQ(expected_values.size(), points.size());
    std::size_t equal = 0;
    std::string first_difference;
    for (std::size_t i = 0; i < points.size(); ++i) {
      SortedJson functions = SortedJson::object();
      // Each coordinate function is replaced by a plain number from the point's row. The spline
      // then depends on nothing else, and the position passed to the evaluation below does not
      // matter.
      for (std::size_t k = 0; k < 4; ++k) functions[coordinate_ids[k]] = points[i][k];
      auto registry = load_density_registry(functions, SortedJson::object(), false);
      ASSERT_TRUE(registry.has_value());
      // The coordinates are compiled in as constants, so each point needs its own registry,
      // context, memo and scratch; reusing them could answer with an earlier point's values.
      DensityCompileContext context = make_density_compile_context(NoiseSettings{}, 0);
      ReferenceMemo memo;
      auto node = compile_density_graph(**spline, memo, context, *registry);
      // The registry holds just the four coordinates, so a spline that refers to anything else
      // stops the test here.
      ASSERT_TRUE(node.has_value()) << node.error();
      DensityScratch scratch;
      const double actual = density_compute(context.program, scratch, *node, 0.0, 0.0, 0.0);
      const double expected = expected_values[i].get<double>();
      // Comparing bits also tells 0.0 from -0.0, which == would accept as equal.
      if (std::bit_cast<std::uint64_t>(actual) == std::bit_cast<std::uint64_t>(expected)) {
        ++equal;
      } else if (first_difference.empty()) {
        // Keeps the first mismatch alone, so a broken spline gives one readable message and a
        // count rather than a line per point.
        first_difference = "point " + std::to_string(i) + ": expected " + json::format_double(expected) + ", got " +
                           json::format_double(actual);
      }
    }
    std::cout << "spline " << id << " (" << version << "): " << equal << "/" << points.size() << " equal\n";
    EXPECT_EQ(equal, points.size()) << id << " " << first_difference;
  }
}

}  // namespace
}  // namespace vrl::wg

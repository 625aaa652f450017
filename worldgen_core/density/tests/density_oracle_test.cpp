// Every router entry of every reference file, at every position and seed,
// must equal the reference value bit for bit.
#include <bit>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "worldgen_core/density/density_compile.h"
#include "worldgen_core/density/density_eval.h"
#include "worldgen_core/density/density_parse.h"
#include "worldgen_core/density/density_registry.h"
#include "worldgen_core/density/noise_settings.h"
#include "worldgen_core/density/tests/vanilla_worldgen.h"

namespace vrl::wg {
namespace {

namespace fs = std::filesystem;
using testing::load_vanilla_worldgen;
using testing::read_sorted_json;

// Replays stored reference values through compiled density functions and counts the results that
// agree. The test gathers the .json files and hands each to check_file, which loads the worldgen
// data of the file's version and compiles a router for each seed. slot_by_key then decides whether
// an entry is read from a router slot or compiled separately from the settings. The counts travel
// back in a FileTally, with a description of the first mismatch only.
std::optional<RouterSlot> slot_by_key(std::string_view key) {
  for (std::size_t i = 0; i < kRouterSlotCount; ++i) {
    if (router_slot_key(static_cast<RouterSlot>(i)) == key) return static_cast<RouterSlot>(i);
  }
  return std::nullopt;
}

struct FileTally {
  std::size_t total = 0;
  std::size_t equal = 0;
  // Stays empty until a value differs; check_file uses that emptiness to keep the first mismatch
  // and drop later ones.
  std::string first_difference;
};

// GoogleTest's ASSERT macros need a void function, so failures here are recorded with EXPECT, and
// a router that does not compile ends the file early with the tally so far.
FileTally check_file(const fs::path& path) {
  const json::SortedJson reference = read_sorted_json(path);
  const std::string version = reference.at("version");
  const std::string settings_id = reference.at("noise_settings");
  const auto vanilla = load_vanilla_worldgen(version);
  auto registry = load_density_registry(vanilla.density_functions, vanilla.noises, false);
  EXPECT_TRUE(registry.has_value());
  const json::SortedJson& settings_json = vanilla.noise_settings.at(settings_id);
  auto settings = parse_noise_settings(settings_json, false);
  EXPECT_TRUE(settings.has_value());
  FileTally tally;
  for (const auto& seed_case : reference.at("seeds")) {
    const std::int64_t seed = std::stoll(seed_case.at("seed").get<std::string>());
    auto context = compile_noise_router(*settings, seed, *registry);
    EXPECT_TRUE(context.has_value()) << context.error();
    if (!context) return tally;
    // Node ids belong to one context's program, so the scratch is made anew with each context and
    // then serves all entries of that seed.
    DensityScratch scratch;
    for (const auto& [entry, values] : seed_case.at("values").items()) {
      // Entries the router does not carry (older versions name one entry
      // differently) are compiled from the settings' own router object.
      DensityNodeId node;
      if (auto slot = slot_by_key(entry)) {
        node = context->router_node(*slot);
      } else {
        auto parsed = parse_density_function(settings_json.at("noise_router").at(entry), false);
        ReferenceMemo memo;
        // Compiling into the router's own context puts the node in the same program, so the
        // evaluation below is the same for both branches.
        auto compiled = compile_density_graph(**parsed, memo, *context, *registry);
        EXPECT_TRUE(compiled.has_value());
        node = *compiled;
      }
      // The seed's positions are shared by its entries: values[i] is the result at positions[i].
      const auto& positions = seed_case.at("positions");
      for (std::size_t i = 0; i < positions.size(); ++i) {
        const double x = positions[i][0].get<double>();
        const double y = positions[i][1].get<double>();
        const double z = positions[i][2].get<double>();
        const double expected = values[i].get<double>();
        const double actual = density_compute(context->program, scratch, node, x, y, z);
        ++tally.total;
        // Comparing bits counts 0.0 against -0.0 as a difference, which == would miss.
        if (std::bit_cast<std::uint64_t>(expected) == std::bit_cast<std::uint64_t>(actual)) {
          ++tally.equal;
        } else if (tally.first_difference.empty()) {
          tally.first_difference = "seed " + std::to_string(seed) + " " + entry + " at (" + std::to_string(x) + ", " +
                                   std::to_string(y) + ", " + std::to_string(z) + "): expected " +
                                   json::format_double(expected) + ", got " + json::format_double(actual);
        }
      }
    }
  }
  return tally;
}

TEST(DensityOracle, EveryRouterEntryMatchesTheReferenceBits) {
  const fs::path root = vrl::testing::oracle_dir() / "density";
  ASSERT_TRUE(fs::exists(root)) << root;
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path());
  }
  // Directory iteration has no specified order; sorting keeps the printed tallies in the same
  // order from run to run.
  std::sort(files.begin(), files.end());
  // Without this an empty directory would run no comparison and still pass.
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    const FileTally tally = check_file(file);
    const std::string name = file.parent_path().filename().string() + "/" + file.stem().string();
    std::cout << "density " << name << ": " << tally.equal << "/" << tally.total << " equal\n";
    EXPECT_EQ(tally.equal, tally.total) << name << ": " << tally.first_difference;
  }
}

}  // namespace
}  // namespace vrl::wg

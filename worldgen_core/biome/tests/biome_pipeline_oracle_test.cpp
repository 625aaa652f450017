// The whole road from seed to biome against the reference files: the
// compiled router's six climate values, quantised as the game does, must
// equal the file's climate exactly; the biome source must give the file's
// biome at nearly every position (exact ties may go either way, since the
// search starts from the previous answer). A position where the reference
// names a biome that is not among the nearest entries for its own climate
// cannot come from the game's distance; it is counted apart and reported.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/json_io.h"
#include "platform/test_support/test_support.h"
#include "worldgen_core/biome/biome_sampling.h"
#include "worldgen_core/biome/biome_source.h"
#include "worldgen_core/biome/climate_sampler.h"
#include "worldgen_core/climate/climate_entries.h"
#include "worldgen_core/density/density_compile.h"
#include "worldgen_core/density/density_registry.h"
#include "worldgen_core/density/noise_settings.h"

namespace vrl::wg {
namespace {

namespace fs = std::filesystem;

// Throws instead of returning an error, so a broken reference file ends the test as a failure with
// the path in the message.
json::SortedJson read_sorted_json(const fs::path& path) {
  auto parsed = json::parse_sorted(vrl::testing::read_file(path));
  if (!parsed) throw std::runtime_error("bad JSON in " + path.string() + ": " + parsed.error());
  return std::move(*parsed);
}

// Every .json under `folder` by its id ("minecraft:" + the relative path
// without ".json").
json::SortedJson read_worldgen_folder(const fs::path& folder) {
  json::SortedJson files = json::SortedJson::object();
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
    // A file at overworld/depth.json under the folder gets the id "minecraft:overworld/depth";
    // generic_string keeps the separator a forward slash on every platform.
    const std::string id = fs::relative(entry.path(), folder).replace_extension().generic_string();
    files["minecraft:" + id] = read_sorted_json(entry.path());
  }
  return files;
}

std::vector<fs::path> biome_reference_files() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(vrl::testing::oracle_dir() / "biomes")) {
    if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path());
  }
  // Directory iteration has no specified order; sorting keeps the printed report the same from run
  // to run.
  std::sort(files.begin(), files.end());
  return files;
}

// The biome source of the file's dimension, as a stack would carry it
// once its preset is expanded.
json::SortedJson biome_source_json(const json::SortedJson& reference) {
  // A reference whose "parameter_list" is not a string has no climate list and is checked against
  // the End source. A missing key throws from at().
  if (!reference.at("parameter_list").is_string()) return json::SortedJson{{"type", "minecraft:the_end"}};
  const fs::path list =
      vrl::testing::vanilla_dir() / "parameter-lists" / reference.at("parameter_list").get<std::string>();
  return json::SortedJson{{"type", "minecraft:multi_noise"}, {"biomes", read_sorted_json(list)}};
}

// Whether `biome` is among the entries nearest to the reference climate.
bool reference_is_nearest(const std::vector<ClimateEntry>& entries, const QuantizedTarget& target,
                          const std::string& biome) {
  // Both minima start at the largest value. A biome with no entry in a non-empty list therefore
  // keeps that maximum and comes out as not nearest, while a tie with another biome's entry still
  // counts as nearest. Ids are compared as they stand, without normalising.
  std::int64_t nearest = std::numeric_limits<std::int64_t>::max();
  std::int64_t nearest_of_biome = std::numeric_limits<std::int64_t>::max();
  for (const ClimateEntry& entry : entries) {
    const std::int64_t distance = climate_distance(quantize_climate_box(entry.parameters), target);
    nearest = std::min(nearest, distance);
    if (entry.biome == biome) nearest_of_biome = std::min(nearest_of_biome, distance);
  }
  return nearest_of_biome == nearest;
}

// Counts for one reference file, summed over its seeds. Each position adds one to positions and at
// most one to either biome_equal or reference_not_nearest; what is left over is the number of
// plain mismatches.
struct Tally {
  std::size_t positions = 0;
  std::size_t reference_not_nearest = 0;
  std::size_t biome_equal = 0;
  // One counter for each climate value, in the sampler's order from temperature to weirdness.
  std::array<std::size_t, 6> climate_equal{};
  bool has_climate = false;
};

// Loads the registry, settings and biome source once per file, then compiles a router for each
// seed and compares every position. It returns a value, so it cannot use the ASSERT macros, which
// return nothing; each step is checked with EXPECT and followed by an early return of what has
// been counted so far.
Tally check_file(const fs::path& path) {
  const json::SortedJson reference = read_sorted_json(path);
  const fs::path worldgen =
      vrl::testing::vanilla_dir() / reference.at("version").get<std::string>() / "data" / "minecraft" / "worldgen";
  auto registry = load_density_registry(read_worldgen_folder(worldgen / "density_function"),
                                        read_worldgen_folder(worldgen / "noise"), false);
  EXPECT_TRUE(registry.has_value()) << (registry ? "" : registry.error());
  auto settings =
      parse_noise_settings(read_worldgen_folder(worldgen / "noise_settings").at(reference.at("noise_settings")), false);
  EXPECT_TRUE(settings.has_value()) << (settings ? "" : settings.error());
  const json::SortedJson source_json = biome_source_json(reference);
  // The list is read a second time beside the source because the nearest-entry check needs the
  // plain entries. An End source has no "biomes", so a null value is passed instead.
  const std::vector<ClimateEntry> entries = read_climate_entries(source_json.value("biomes", json::SortedJson()));
  auto source = build_biome_source(source_json);
  EXPECT_TRUE(source.has_value()) << (source ? "" : source.error());
  Tally tally;
  if (!registry || !settings || !source) return tally;

  const auto& palette = reference.at("palette");
  for (const auto& seed_case : reference.at("seeds")) {
    // The seed is stored as text, so a value beyond 2^53 does not lose bits by passing through a
    // double.
    const std::int64_t seed = std::stoll(seed_case.at("seed").get<std::string>());
    // The seed goes into compilation, so the program differs for each one. The sampler holds node
    // ids of that program and must be used with the same context; scratch and hint start afresh
    // with it.
    auto context = compile_noise_router(*settings, seed, *registry);
    EXPECT_TRUE(context.has_value()) << (context ? "" : context.error());
    if (!context) return tally;
    auto sampler = build_climate_sampler(*context);
    EXPECT_TRUE(sampler.has_value());
    if (!sampler) return tally;
    DensityScratch scratch;
    ClimateSearchHint hint;
    const auto& positions = seed_case.at("positions");
    const auto climate = seed_case.find("climate");
    // Climate values are optional in the reference. Without them only biomes are compared, and no
    // mismatch can be set apart as not nearest.
    tally.has_climate = climate != seed_case.end();
    for (std::size_t i = 0; i < positions.size(); ++i) {
      const double qx = positions[i][0].get<double>();
      const double qy = positions[i][1].get<double>();
      const double qz = positions[i][2].get<double>();
      ++tally.positions;
      if (tally.has_climate) {
        const QuantizedTarget target =
            quantize_target(sample_climate_target(*sampler, context->program, scratch, qx, qy, qz));
        // The reference holds quantised integers in the sampler's order, so the comparison is
        // exact, with no tolerance.
        for (int d = 0; d < 6; ++d) {
          const std::int64_t expected = (*climate)[i][d].get<std::int64_t>();
          if (target[d] == expected) {
            ++tally.climate_equal[d];
          } else {
            // A differing climate value fails the test at once, unlike a differing biome, which is
            // only printed here and judged by the share at the end.
            ADD_FAILURE() << path << " seed " << seed << " position " << i << " climate " << d << ": expected "
                          << expected << ", got " << target[d];
          }
        }
      }
      // The reference stores each biome as an index into the file's palette.
      const std::string expected = palette.at(seed_case.at("biome")[i].get<std::size_t>());
      // The surface flag is false, so depth comes from the real y, matching the climate compared
      // above. The hint carries over from position to position, which is why an exact tie can
      // depend on the order of the positions.
      const std::string actual(
          sample_biome_source(*source, qx, qy, qz, *sampler, context->program, scratch, hint, false));
      // Stays zero when the reference has no climate; the branch below tests has_climate before
      // using it.
      QuantizedTarget reference_target{};
      if (tally.has_climate) {
        for (int d = 0; d < 6; ++d) reference_target[d] = (*climate)[i][d].get<std::int64_t>();
      }
      if (actual == expected) {
        ++tally.biome_equal;
      } else if (tally.has_climate && !reference_is_nearest(entries, reference_target, expected)) {
        ++tally.reference_not_nearest;
        std::cout << "[ biomes  ] " << path.parent_path().filename().string() << "/" << path.filename().string()
                  << " seed " << seed << " position " << i << ": reference " << expected
                  << " is not nearest for its own climate; got " << actual << "\n";
      } else {
        std::cout << "[ biomes  ] " << path.parent_path().filename().string() << "/" << path.filename().string()
                  << " seed " << seed << " position " << i << ": expected " << expected << ", got " << actual << "\n";
      }
    }
  }
  return tally;
}

// Runs every reference file and sets two demands on each: at least one position was checked, and
// nearly all comparable biomes agree. The exact climate comparison fails inside check_file.
TEST(BiomePipelineOracle, RouterClimateAndBiomesMatchTheReference) {
  const auto files = biome_reference_files();
  ASSERT_FALSE(files.empty());
  std::map<std::string, std::pair<std::size_t, std::size_t>> per_dimension;
  for (const fs::path& path : files) {
    const Tally tally = check_file(path);
    const std::string name = path.parent_path().filename().string() + "/" + path.stem().string();
    std::cout << "[ biomes  ] " << name << ": biome " << tally.biome_equal << " / " << tally.positions;
    if (tally.has_climate) {
      std::cout << ", climate t h c e d w equal";
      for (std::size_t equal : tally.climate_equal) std::cout << " " << equal;
    }
    if (tally.reference_not_nearest > 0) {
      std::cout << ", reference not nearest for its climate: " << tally.reference_not_nearest;
    }
    std::cout << "\n";
    // Also catches a file whose setup failed early, since its tally comes back empty and would
    // meet the share below as 0 >= 0.
    EXPECT_GT(tally.positions, 0u) << name;
    const std::size_t comparable = tally.positions - tally.reference_not_nearest;
    // At least 99.9 percent, in whole numbers to avoid rounding. With 5000 comparable positions
    // 4995 must agree; below 1000 not one miss is allowed, as 998 of 999 gives 998000 against
    // 998001.
    EXPECT_GE(tally.biome_equal * 1000, comparable * 999) << name;
    const std::string dimension = path.stem().string();
    // Keyed by file name without folder, so files of the same name in different folders add up to
    // one total. These totals are only printed, and they include the positions set apart as not
    // nearest.
    per_dimension[dimension].first += tally.biome_equal;
    per_dimension[dimension].second += tally.positions;
  }
  for (const auto& [dimension, counts] : per_dimension) {
    std::cout << "[ biomes  ] " << dimension << " total: " << counts.first << " / " << counts.second << "\n";
  }
}

}  // namespace
}  // namespace vrl::wg

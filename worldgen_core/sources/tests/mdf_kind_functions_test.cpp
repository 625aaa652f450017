/*
 * Covers the search for density functions that use a moredfs: kind and the warning built from the
 * ids found. The search must look into nested objects and lists but judge only kinds, and the
 * warning must switch between singular and plural and shorten long lists.
 */
#include "worldgen_core/sources/mdf_kind_functions.h"

#include <gtest/gtest.h>

#include "worldgen_core/sources/json_resource.h"

namespace vrl::wg {
namespace {

TEST(MdfKindFunctionIds, ListsEveryFunctionWithAnMdfKindAnywhereInside) {
  ResourceMap functions;
  const std::pair<const char*, const char*> entries[] = {
      {"minecraft:plain", R"({"type":"minecraft:add","argument1":1,"argument2":2})"},
      {"oceania:deep", R"({"type":"minecraft:add","argument1":{"type":"moredfs:sine","argument":1},"argument2":2})"},
      {"oceania:in_list", R"({"type":"minecraft:spline","spline":{"points":[{"value":{"type":"moredfs:x"}}]}})"},
      {"oceania:ocean_trench", R"({"type":"moredfs:domain_warp"})"},
      // Only a kind counts, not a text that happens to start like one.
      {"oceania:note", R"({"type":"minecraft:y_clamped_gradient","note":"moredfs:text"})"},
      {"oceania:constant", "0.5"},
  };
  // The parse result is dereferenced unchecked, so the table may hold only strict JSON; a bare
  // number such as 0.5 qualifies.
  for (const auto& [id, text] : entries) functions[id] = *parse_json_strict(text);
  // Expected in byte order of the ids, which is also the order of the map.
  EXPECT_EQ(mdf_kind_function_ids(functions),
            (std::vector<std::string>{"oceania:deep", "oceania:in_list", "oceania:ocean_trench"}));
  EXPECT_TRUE(mdf_kind_function_ids({}).empty());
}

TEST(MdfKindFunctionsWarning, CountsAllNamesFiveAndPointsAtMdfMode) {
  EXPECT_EQ(mdf_kind_functions_warning({"oceania:ocean_trench"}),
            "1 density function uses More Density Functions kinds (moredfs:) that read as zero while MDF Mode is off: "
            "oceania:ocean_trench. Turn MDF Mode on in the Tuning workspace to preview them as made.");
  // Seven ids exceed the five that are named: m:f0 to m:f4 appear and 7 - 5 = 2 are only counted.
  std::vector<std::string> seven;
  for (int i = 0; i < 7; ++i) seven.push_back("m:f" + std::to_string(i));
  const std::string warning = mdf_kind_functions_warning(seven);
  EXPECT_TRUE(warning.starts_with("7 density functions use More Density Functions kinds"));
  EXPECT_NE(warning.find(": m:f0, m:f1, m:f2, m:f3, m:f4 and 2 more. Turn MDF Mode on"), std::string::npos);
}

}  // namespace
}  // namespace vrl::wg

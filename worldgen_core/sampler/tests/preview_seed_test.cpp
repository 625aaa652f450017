// The seed rule, checked against the table of cases the page's seed box is
// checked against too (contract/cases/seed_text.json).
#include "worldgen_core/sampler/column/preview_seed.h"

#include "platform/json_io.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/test_support/test_support.h"

namespace vrl::wg {
namespace {

TEST(PreviewSeed, FollowsTheSharedTable) {
  const json::Json cases = vrl::testing::read_json(vrl::testing::contract_cases_dir() / "seed_text.json").at("cases");
  ASSERT_FALSE(cases.empty());
  for (const json::Json& c : cases) {
    const std::string text = c.at("text").get<std::string>();
    const std::string seed = c.at("seed").get<std::string>();
    EXPECT_EQ(std::to_string(preview_seed_from_text(text)), seed) << c.at("why").get<std::string>();
  }
}

}  // namespace
}  // namespace vrl::wg

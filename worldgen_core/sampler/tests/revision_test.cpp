#include "worldgen_core/sampler/service/revision.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/json_io.h"
#include "platform/test_support/test_support.h"

namespace vrl::wg {
namespace {

std::optional<std::uint64_t> generation_of(const json::Json& row) {
  const json::Json& generation = row.at("generation");
  if (generation.is_null()) return std::nullopt;
  return std::stoull(generation.get<std::string>());
}

// contract/cases/revision.json: what the page builds reads back as the lane
// and generation it was built from ("built"), and any text reads as "read"
// says; the page's tests build the first and read the lanes of both.
TEST(Revision, LaneIsTheTextBeforeTheLastColonAndGenerationTheUnsignedDecimalAfterIt) {
  const json::Json cases = vrl::testing::read_json(vrl::testing::contract_cases_dir() / "revision.json");
  for (const char* list : {"built", "read"}) {
    ASSERT_FALSE(cases.at(list).empty()) << list;
    for (const json::Json& row : cases.at(list)) {
      const std::string revision = row.at("revision").get<std::string>();
      EXPECT_EQ(revision_lane(revision), row.at("lane").get<std::string>()) << list << ": " << revision;
      EXPECT_EQ(parse_revision_generation(revision), generation_of(row)) << list << ": " << revision;
    }
  }
}

TEST(EvictableAutotuneRevision, IsTheOldestCandidateOtherThanTheNewOne) {
  const std::deque<std::string> order = {"s1:1", "autotune", "Autotune-x:1", "autotune-a:1", "autotune-b:1"};
  EXPECT_EQ(find_evictable_autotune_revision(order, "s1:2"), 3u);
  EXPECT_EQ(find_evictable_autotune_revision(order, "autotune-a:1"), 4u);
  EXPECT_EQ(find_evictable_autotune_revision({"s1:1", "autotune-"}, "s1:2"), 1u);
  EXPECT_EQ(find_evictable_autotune_revision({"s1:1", "autotune-b:1"}, "autotune-b:1"), std::nullopt);
  EXPECT_EQ(find_evictable_autotune_revision({"s1:1", "autotune:1"}, "s1:2"), std::nullopt);
}

}  // namespace
}  // namespace vrl::wg

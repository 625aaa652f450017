#include "worldgen_core/sampler/service/revision.h"

#include <gtest/gtest.h>

namespace vrl::wg {
namespace {

TEST(RevisionLane, IsTheTextBeforeTheLastColon) {
  const struct {
    const char* revision;
    const char* lane;
  } cases[] = {
      {"s1:7", "s1"},
      {"autotune-seed:job4:2", "autotune-seed:job4"},
      {"plain", "plain"},
      {"", ""},
      {":5", ""},
      {"s1:", "s1"},
  };
  for (const auto& c : cases) EXPECT_EQ(revision_lane(c.revision), c.lane) << c.revision;
}

TEST(RevisionGeneration, ReadsAnUnsignedDecimalAfterTheLastColon) {
  const struct {
    const char* revision;
    std::optional<std::uint64_t> generation;
  } cases[] = {
      {"s1:7", 7},
      {"s1:+7", 7},
      {"a:b:0", 0},
      {"s1:18446744073709551615", UINT64_MAX},
      {"s1:18446744073709551616", std::nullopt},
      {"s1:99999999999999999999", std::nullopt},
      {"s1:", std::nullopt},
      {"s1:+", std::nullopt},
      {"s1:-", std::nullopt},
      {"s1:-3", std::nullopt},
      {"s1:++3", std::nullopt},
      {"s1:3a", std::nullopt},
      {"s1: 3", std::nullopt},
      {"s1:x", std::nullopt},
      {"7", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_revision_generation(c.revision), c.generation) << c.revision;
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

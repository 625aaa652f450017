/*
 * Follows a preview stack from payload text to its place in the sampler service. Reading parses
 * the text, or lays it as a delta over a stored base revision; installing then moves the
 * revision's lane, records the revision in the eviction order and stores the document in the stack
 * map. The tests look straight into those three separately locked containers, which have to agree
 * after each install, eviction or refusal. Breaking one lock at a time shows the order in which an
 * install reaches them.
 */
#include "platform/json_io.h"
#include "worldgen_core/sampler/service/stack_install.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "worldgen_core/sampler/tests/synthetic_stack.h"
#include "worldgen_core/sampler/tests/test_helpers.h"

namespace vrl::wg {
namespace {

using testing::install;
using testing::poison;

// GoogleTest builds a new fixture for each test, so every test starts with a service that holds no
// stacks from another one.
class StackInstall : public ::testing::Test {
 protected:
  // Shared with the compiler handed to the service, which lets a test read the compile count from
  // outside. It must be declared before service, whose initializer uses it.
  std::shared_ptr<testing::SyntheticHooks> hooks = std::make_shared<testing::SyntheticHooks>();
  SamplerService service = *spawn_sampler_threads(1, testing::synthetic_compiler(hooks));

  // A lane is the part of a revision before its last colon, and its entry is the revision it
  // currently points to. The lock is held until the string has been copied out.
  std::string lane_entry(const std::string& lane) {
    auto lanes = service.state().current_map->lock();
    auto found = (*lanes)->find(lane);
    return found == (*lanes)->end() ? "<none>" : found->second;
  }
  // A copy of the eviction order, oldest first.
  std::deque<std::string> order() { return **service.state().stack_order.lock(); }
  long count_in_order(const std::string& revision) {
    // Kept in a variable because each order() call returns a new deque, and begin and end must
    // come from the same one.
    const auto listed = order();
    return std::count(listed.begin(), listed.end(), revision);
  }
  std::vector<std::string> installed() {
    std::vector<std::string> out;
    for (const auto& [revision, stack] : (*service.state().stack_map->lock())->by_revision) out.push_back(revision);
    return out;
  }
  StackDocument document(const std::string& revision) { return **find_stored_document(service, revision); }
};

TEST_F(StackInstall, PayloadMustBeOneJsonValue) {
  // Two values in a row, nothing at all, a cut-off object, and a value followed by stray text.
  for (const char* payload : {R"({"a":1} {"b":2})", "", "{", R"({"a":1} x)"}) {
    auto read = read_stack_payload(service, payload, std::nullopt);
    ASSERT_FALSE(read.has_value()) << payload;
    EXPECT_TRUE(read.error().starts_with("invalid stack payload JSON: ")) << read.error();
  }
  // Whitespace around the value is fine, and without a base the value need not be an object.
  auto padded = read_stack_payload(service, " [1, 2]\n\t ", std::nullopt);
  ASSERT_TRUE(padded.has_value());
  EXPECT_EQ(*padded, StackDocument::parse("[1,2]"));
}

TEST_F(StackInstall, AWholePayloadInstalledAgainUnderAnotherLaneSharesItsCompilation) {
  const std::string page = R"({"seed":"1","surface":70})";
  ASSERT_TRUE(apply_preview_stack(service, "page-a:1", page, std::nullopt));
  // Taken as a baseline after the first install, so the check below does not depend on how many
  // compiles one install takes.
  const int compiles = hooks->compiles.load();
  ASSERT_TRUE(apply_preview_stack(service, "page-b:1", page, std::nullopt));
  EXPECT_EQ(hooks->compiles.load(), compiles);
  ASSERT_TRUE(apply_preview_stack(service, "page-c:1", R"({"seed":"2","surface":70})", std::nullopt));
  ASSERT_TRUE(apply_preview_stack(service, "page-a:2", R"({"surface":80})", std::string("page-a:1")));
  EXPECT_EQ(lane_entry("page-b"), "page-b:1");
  EXPECT_EQ(document("page-b:1"), document("page-a:1"));
  // The guard lives to the end of the test and keeps by_revision valid. The helpers that take
  // locks themselves are called before it.
  auto stacks = service.state().stack_map->lock();
  const auto& by_revision = (*stacks)->by_revision;
  EXPECT_EQ(by_revision.at("page-b:1").compilation, by_revision.at("page-a:1").compilation);
  // Sharing covers the compilation only; each install still gets its own id.
  EXPECT_NE(by_revision.at("page-b:1").install_id, by_revision.at("page-a:1").install_id);
  // Another text, and a delta over the shared one, are documents of their own.
  EXPECT_NE(by_revision.at("page-c:1").compilation, by_revision.at("page-a:1").compilation);
  EXPECT_NE(by_revision.at("page-a:2").compilation, by_revision.at("page-a:1").compilation);
}

TEST_F(StackInstall, DeltaReplacesTopLevelKeysOfACopyOfTheBase) {
  ASSERT_TRUE(install(service, "s:1", R"({"seed":"1","densityFunctions":{"a":1,"b":2},"y":64})").has_value());
  // The merge is shallow: densityFunctions becomes {"c":3}, with a and b gone rather than merged
  // in. Keys the delta leaves out (seed, y) stay, and new ones (cave_view) are added.
  auto merged = read_stack_payload(service, R"({"densityFunctions":{"c":3},"cave_view":"full"})", "s:1");
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(*merged, StackDocument::parse(R"({"seed":"1","densityFunctions":{"c":3},"y":64,"cave_view":"full"})"));
  EXPECT_EQ(document("s:1"), StackDocument::parse(R"({"seed":"1","densityFunctions":{"a":1,"b":2},"y":64})"));
}

TEST_F(StackInstall, DeltaFailures) {
  ASSERT_TRUE(install(service, "obj:1", R"({"seed":"1"})").has_value());
  // An array installs without complaint; it is refused only once a delta names it as its base.
  ASSERT_TRUE(install(service, "arr:1", "[1]").has_value());
  const struct {
    const char* payload;
    const char* base;
    const char* error;
  } cases[] = {
      {"{}", "missing:1", "unknown base preview stack revision 'missing:1'"},
      {"{}", "arr:1", "base preview stack is not a JSON object"},
      {"[]", "obj:1", "delta stack payload is not a JSON object"},
      {"not json", "obj:1", nullptr},
  };
  for (const auto& c : cases) {
    auto merged = read_stack_payload(service, c.payload, std::string(c.base));
    ASSERT_FALSE(merged.has_value()) << c.payload;
    // A null error marks the row whose message ends in the parser's own words, so only the prefix
    // is compared.
    if (c.error != nullptr) {
      EXPECT_EQ(merged.error(), c.error);
    } else {
      EXPECT_TRUE(merged.error().starts_with("invalid stack payload JSON: "));
    }
  }
}

TEST_F(StackInstall, LanesOnlyMoveToLargerOrUncomparableGenerations) {
  // A generation is the text after the last colon. 5 after 6 leaves the lane alone, while x after
  // 9, or 3 after x, cannot be compared and moves it. A leading plus still counts as a number: 6
  // does not replace +7. The lane of g:job:2 is g:job, and an empty revision has the empty lane.
  const struct {
    std::vector<const char*> installs;
    const char* lane;
    const char* latest;
  } cases[] = {
      {{"a:6", "a:5"}, "a", "a:6"},
      {{"b:5", "b:5"}, "b", "b:5"},
      {{"c:9", "c:x"}, "c", "c:x"},
      {{"d:x", "d:3"}, "d", "d:3"},
      {{"e:9", "e:+10"}, "e", "e:+10"},
      {{"f:+7", "f:6"}, "f", "f:+7"},
      {{"g:job:2", "g:job:1"}, "g:job", "g:job:2"},
      {{""}, "", ""},
  };
  // All rows share one service and together install more than the nine revisions it keeps, so each
  // document is looked up right after its own install.
  for (const auto& c : cases) {
    for (const char* revision : c.installs) {
      ASSERT_TRUE(install(service, revision, "{}").has_value());
      // Stored even when its lane stays put.
      EXPECT_NO_THROW(document(revision)) << revision;
    }
    EXPECT_EQ(lane_entry(c.lane), c.latest) << c.lane;
  }
}

TEST_F(StackInstall, KeepsNineRevisionsEvictingTheOldest) {
  for (int k = 1; k <= 10; ++k) ASSERT_TRUE(install(service, "s:" + std::to_string(k), "{}").has_value());
  EXPECT_EQ(order(), (std::deque<std::string>{"s:2", "s:3", "s:4", "s:5", "s:6", "s:7", "s:8", "s:9", "s:10"}));
  // The stack map has to shrink along with the order, or evicted documents would stay in memory.
  EXPECT_EQ(installed().size(), 9u);
  EXPECT_EQ(lane_entry("s"), "s:10");
}

TEST_F(StackInstall, AutotuneCandidatesAreEvictedFirstButNeverTheNewOne) {
  ASSERT_TRUE(install(service, "s:1", "{}").has_value());
  ASSERT_TRUE(install(service, "autotune-a:1", "{}").has_value());
  // Fills the service to exactly nine: s:1, autotune-a:1 and s:2 to s:8. Nothing has been evicted
  // yet.
  for (int k = 2; k <= 8; ++k) ASSERT_TRUE(install(service, "s:" + std::to_string(k), "{}").has_value());
  ASSERT_TRUE(install(service, "s:9", "{}").has_value());
  EXPECT_EQ(order().front(), "s:1");  // autotune-a:1 went instead
  EXPECT_EQ(count_in_order("autotune-a:1"), 0);

  ASSERT_TRUE(install(service, "autotune-b:1", "{}").has_value());  // no other candidate: the oldest goes
  EXPECT_EQ(order().front(), "s:2");
  ASSERT_TRUE(install(service, "autotune-c:1", "{}").has_value());  // the older candidate goes
  EXPECT_EQ(order().back(), "autotune-c:1");
  EXPECT_EQ(count_in_order("autotune-b:1"), 0);
  EXPECT_EQ(order().size(), 9u);
}

TEST_F(StackInstall, ReinstallingKeepsTheFirstPositionAndReplacesTheDocument) {
  for (int k = 1; k <= 9; ++k) ASSERT_TRUE(install(service, "s:" + std::to_string(k), "{}").has_value());
  // Replaces an entry, so the count stays at nine and nothing is evicted.
  ASSERT_TRUE(install(service, "s:1", R"({"v":2})").has_value());
  EXPECT_EQ(order().front(), "s:1");
  EXPECT_EQ(document("s:1"), StackDocument::parse(R"({"v":2})"));
  ASSERT_TRUE(install(service, "s:10", "{}").has_value());
  EXPECT_EQ(order().front(), "s:2");  // s:1 was still the oldest
}

TEST_F(StackInstall, KeptBytesAreBoundedInTheSameEvictionOrderAndOneOversizedStackIsRefused) {
  // Documents of 30 bytes as compact JSON text; room for three.
  const std::size_t limit = 100;
  auto doc = [](char fill) { return StackDocument{{"p", std::string(22, fill)}}; };
  // The wrapper {"p":""} takes 8 bytes and the fill 22. The sizes further down build on this: 60
  // gives 68 and 200 gives 208.
  ASSERT_EQ(json::dump_compact(doc('a')).size(), 30u);
  ASSERT_TRUE(install_stack_document(service, "s:1", doc('a'), limit));
  ASSERT_TRUE(install_stack_document(service, "autotune-a:1", doc('b'), limit));
  ASSERT_TRUE(install_stack_document(service, "s:2", doc('c'), limit));
  // Three documents make 90 bytes; the fourth would make 120, so one has to go.
  ASSERT_TRUE(install_stack_document(service, "s:3", doc('d'), limit));
  EXPECT_EQ(order(), (std::deque<std::string>{"s:1", "s:2", "s:3"})) << "the AutoTune candidate went first";
  ASSERT_TRUE(install_stack_document(service, "s:4", doc('e'), limit));
  EXPECT_EQ(order(), (std::deque<std::string>{"s:2", "s:3", "s:4"}));
  // Re-installing the oldest with a larger document evicts others, never itself.
  ASSERT_TRUE(install_stack_document(service, "s:2", StackDocument{{"p", std::string(60, 'f')}}, limit));
  // With s:2 grown to 68 bytes the total is 68 + 30 + 30 = 128. s:2 is the oldest but is the one
  // being installed, so s:3 goes instead, leaving 98.
  EXPECT_EQ(order(), (std::deque<std::string>{"s:2", "s:4"}));
  EXPECT_EQ((*service.state().stack_map->lock())->bytes, 68u + 30u);

  // 208 bytes would not fit even in an empty store, so the install fails before it evicts
  // anything.
  auto refused = install_stack_document(service, "s:5", StackDocument{{"p", std::string(200, 'g')}}, limit);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "preview stack of 208 bytes exceeds the 100 bytes kept for installed preview stacks");
  EXPECT_EQ(order(), (std::deque<std::string>{"s:2", "s:4"}));
  EXPECT_EQ(lane_entry("s"), "s:4") << "a refused stack does not move its lane";
}

TEST_F(StackInstall, BrokenLocksReportTheirNames) {
  poison(*service.state().stack_map);
  auto stored = install(service, "s:1", "{}");
  ASSERT_FALSE(stored.has_value());
  EXPECT_EQ(stored.error(), "stack map lock poisoned");
  EXPECT_EQ(lane_entry("s"), "s:1");  // the lane had already moved
  // The base s:0 was never installed, yet the lock error is reported, because the lock is needed
  // before the lookup can fail.
  EXPECT_EQ(read_stack_payload(service, "{}", "s:0").error(), "stack map lock poisoned");

  // Both locks are broken now and the lane map is the one named, so an install takes it first. It
  // is broken last because lane_entry above still had to read it.
  poison(*service.state().current_map);
  EXPECT_EQ(install(service, "s:2", "{}").error(), "current map lock poisoned");
}

TEST_F(StackInstall, BrokenOrderLockLeavesTheDocumentUnstored) {
  poison(service.state().stack_order);
  EXPECT_EQ(install(service, "s:1", "{}").error(), "stack order lock poisoned");
  // A document stored without a place in the order could not be found by eviction, so a failure
  // there must leave the map empty.
  EXPECT_TRUE(installed().empty());
}

}  // namespace
}  // namespace vrl::wg

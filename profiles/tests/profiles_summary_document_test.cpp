/*
 * Pins down the JSON form of a profile summary from both sides. The shared fixture is written and
 * compared byte for byte with a golden file, and that golden text is then the starting point for
 * the reader tests. Most of these edit it as a parsed document, turn it back into text and read
 * it; repeated keys and stray bytes are put into the text directly. Fixture and golden file
 * therefore have to change together, or the writer test and the reader cases fail.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "contract/command_types_json.h"
#include "platform/json_io.h"
#include "platform/test_support/test_support.h"
#include "platform/test_support/zip_fixture.h"
#include "profiles/record_reader.h"
#include "profiles/summary_document.h"
#include "profiles/tests/summary_fixture.h"

namespace vrl::profiles {
namespace {

using json::Json;

const std::filesystem::path kData = VRL_PROFILES_TEST_DATA;

// The compact text the command replies with and the cache nests.
std::string write_summary(const NativeSourceProfileSummary& summary) {
  return json::dump_compact(contract::record_json(summary));
}

// Parsing and reading fail separately, and either error comes back as the result. The keys the
// parser saw repeated go to the reader beside the value, which lets it refuse a key given twice.
// The last argument is the root of the places named in errors, as in "summary.worldgen: missing".
Result<NativeSourceProfileSummary> read_summary_text(std::string_view text) {
  auto document = parse_record_document(text);
  if (!document) return fail(document.error());
  RecordReader reader(document->repeated_keys);
  return read_summary(reader, document->value, "summary");
}

// Drops the newline that an update puts at the end of the file, since the written summary has none
// and the comparison is exact.
std::string golden_text() {
  std::string text = vrl::testing::read_file(kData / "summary_golden.json");
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST(SummaryDocument, WritesTheGoldenCompactBytes) {
  const std::string written = write_summary(testing::fixture_summary());
  // VRL_UPDATE_GOLDEN=1 rewrites the golden file after a deliberate change.
  if (std::getenv("VRL_UPDATE_GOLDEN")) vrl::testing::write_text(kData / "summary_golden.json", written + "\n");
  // The golden file is read only after the optional rewrite, so an updating run compares with what
  // it has just written. The variable's presence alone turns the rewrite on, whatever its value.
  EXPECT_EQ(written, golden_text());
}

TEST(SummaryDocument, ReadsBackWhatItWrites) {
  auto read = read_summary_text(write_summary(testing::fixture_summary()));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, testing::fixture_summary());
}

TEST(SummaryDocument, WritesANonFiniteFrequencyAsNull) {
  NativeSourceProfileSummary summary = testing::fixture_summary();
  // JSON has no NaN, so the value is written as null, and null reads back as an absent frequency.
  // A non-finite number thus does not survive the round trip as a number.
  summary.worldgen.placement_rules[0].frequency = std::nan("");
  Json written = Json::parse(write_summary(summary));
  EXPECT_TRUE(written["worldgen"]["placementRules"][0]["frequency"].is_null());
  auto read = read_summary_text(write_summary(summary));
  ASSERT_TRUE(read) << read.error();
  EXPECT_FALSE(read->worldgen.placement_rules[0].frequency.has_value());
}

// One reader case: a change to the golden document and what reading it gives.
struct ReaderCase {
  const char* name;
  std::function<void(Json&)> change;
  bool reads;
  // Left empty when the change must not alter what is read, as with an extra key, and for the
  // cases that are refused.
  std::function<void(NativeSourceProfileSummary&)> expected = {};  // applied to the fixture
};

// Returns a reference, so an edit through it changes the caller's document. In the golden text
// this is the a:towers rule, with spacing 34, salt -7 and frequency 0.5.
Json& rule0(Json& document) { return document["worldgen"]["placementRules"][0]; }

TEST(SummaryDocument, ReaderCases) {
  // Extra keys are ignored, and a rule's frequency or frequencyMethod may be missing. Integer
  // fields must be written as integers: 34.0 is refused for spacing, while frequency takes the
  // integer 1 as 1.0. Spacing 9223372036854775808 is one more than a signed 64-bit integer holds;
  // the signed minimum still fits as a salt.
  const std::vector<ReaderCase> cases = {
      {"worldgen missing", [](Json& d) { d.erase("worldgen"); }, false},
      {"biomeColorModes missing", [](Json& d) { d.erase("biomeColorModes"); }, false},
      {"runtimeIdentity missing", [](Json& d) { d.erase("runtimeIdentity"); }, false},
      {"extra key at the top",
       [](Json& d) {
         d["extra"] = Json::array({1, 2});
       },
       true},
      {"extra key in a preview source", [](Json& d) { d["previewSources"][0]["x"] = nullptr; }, true},
      {"extra key in a rule", [](Json& d) { rule0(d)["exclusionZone"] = Json::object(); }, true},
      {"extra key in a colour mode record", [](Json& d) { d["biomeColorModes"]["sky"] = 1; }, true},
      {"frequency null", [](Json& d) { rule0(d)["frequency"] = nullptr; }, true,
       [](NativeSourceProfileSummary& s) { s.worldgen.placement_rules[0].frequency.reset(); }},
      {"frequency missing", [](Json& d) { rule0(d).erase("frequency"); }, true,
       [](NativeSourceProfileSummary& s) { s.worldgen.placement_rules[0].frequency.reset(); }},
      {"frequencyMethod missing", [](Json& d) { rule0(d).erase("frequencyMethod"); }, true,
       [](NativeSourceProfileSummary& s) { s.worldgen.placement_rules[0].frequency_method.reset(); }},
      {"frequency written as integer 1", [](Json& d) { rule0(d)["frequency"] = 1; }, true,
       [](NativeSourceProfileSummary& s) { s.worldgen.placement_rules[0].frequency = 1.0; }},
      {"spacing 2^63", [](Json& d) { rule0(d)["spacing"] = 9223372036854775808ull; }, false},
      {"salt at the signed minimum", [](Json& d) { rule0(d)["salt"] = std::numeric_limits<std::int64_t>::min(); }, true,
       [](NativeSourceProfileSummary& s) { s.worldgen.placement_rules[0].salt = INT64_MIN; }},
      {"spacing as float", [](Json& d) { rule0(d)["spacing"] = 34.0; }, false},
      {"sourceKind Directory", [](Json& d) { d["sourceKind"] = "Directory"; }, false},
      {"sourceKind folder", [](Json& d) { d["sourceKind"] = "folder"; }, false},
      {"sourceKind file", [](Json& d) { d["sourceKind"] = "file"; }, true,
       [](NativeSourceProfileSummary& s) { s.source_kind = NativeSourceProfileKind::file; }},
      {"preview source kind resourcepack", [](Json& d) { d["previewSources"][1]["kind"] = "resourcepack"; }, true,
       [](NativeSourceProfileSummary& s) { s.preview_sources[1].kind = "resourcepack"; }},
      {"count 3.0", [](Json& d) { d["inventory"]["configs"] = 3.0; }, false},
      {"count -1", [](Json& d) { d["inventory"]["configs"] = -1; }, false},
      {"count as text", [](Json& d) { d["inventory"]["configs"] = "3"; }, false},
      {"worldgenEntries -1", [](Json& d) { d["previewSources"][0]["worldgenEntries"] = -1; }, false},
      {"another schema", [](Json& d) { d["schema"] = "something.else.v9"; }, true,
       [](NativeSourceProfileSummary& s) { s.schema = "something.else.v9"; }},
      {"null profile name", [](Json& d) { d["profileName"] = nullptr; }, false},
      {"warning that is a number", [](Json& d) { d["warnings"][0] = 5; }, false},
      {"colour that is a number", [](Json& d) { d["biomeColors"]["minecraft:plains"] = 0x91bd59; }, false},
      {"inventory as array", [](Json& d) { d["inventory"] = Json::array(); }, false},
      {"previewSources as object", [](Json& d) { d["previewSources"] = Json::object(); }, false},
      {"document is a string", [](Json& d) { d = "summary"; }, false},
      {"document is null", [](Json& d) { d = nullptr; }, false},
  };
  for (const auto& test : cases) {
    // Parsed anew for each case, so that one change does not carry over into the next.
    Json document = Json::parse(golden_text());
    test.change(document);
    auto read = read_summary_text(document.dump());
    EXPECT_EQ(read.has_value(), test.reads) << test.name << (read ? "" : ": " + read.error());
    // The expectation above does not stop the test, so this keeps a refused read from being
    // dereferenced.
    if (!read || !test.reads) continue;
    NativeSourceProfileSummary expected = testing::fixture_summary();
    // Calling an empty std::function throws, hence the check; without a change the plain fixture
    // is expected.
    if (test.expected) test.expected(expected);
    EXPECT_EQ(*read, expected) << test.name;
  }
}

// Repeated keys can only be written as text.
TEST(SummaryDocument, RepeatedKeys) {
  const std::string golden = golden_text();
  // Replaces the first match in a copy, so the golden text stays whole for the next call. The
  // deduced return type is a plain string, not the reference that replace gives to the local text.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string text = golden;
    std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  struct Case {
    const char* name;
    std::string text;
    bool reads;
  };
  // A key the reader knows is refused when repeated, even with equal values and even deep inside a
  // rule. A repeated key it does not know, such as x, is ignored like other extra keys.
  const std::vector<Case> cases = {
      {"listed key twice", with("\"profileName\":\"Pack\"", "\"profileName\":\"Pack\",\"profileName\":\"Pack\""),
       false},
      {"listed key twice in a stamp of a rule", with("\"salt\":-7", "\"salt\":-7,\"salt\":-7"), false},
      {"unlisted key twice", with("\"profileName\":\"Pack\"", "\"x\":1,\"x\":2,\"profileName\":\"Pack\""), true},
  };
  for (const auto& test : cases) {
    auto read = read_summary_text(test.text);
    EXPECT_EQ(read.has_value(), test.reads) << test.name << (read ? "" : ": " + read.error());
  }
  // In a colour map the later entry replaces the earlier one.
  auto repeated_biome =
      read_summary_text(with("\"biomeColors\":{", "\"biomeColors\":{\"minecraft:plains\":\"#000000\","));
  ASSERT_TRUE(repeated_biome) << repeated_biome.error();
  // The black entry was put in front of the golden one for the same biome, so #000000 comes first
  // and #91bd59 replaces it. The whole summary then equals the fixture again.
  EXPECT_EQ(repeated_biome->biome_colors.at("minecraft:plains"), "#91bd59");
  EXPECT_EQ(*repeated_biome, testing::fixture_summary());
}

TEST(SummaryDocument, RefusesTextThatIsNotOneJsonDocument) {
  const std::string golden = golden_text();
  // White space after the document is accepted; another character or a second document is not.
  EXPECT_TRUE(read_summary_text(golden + "\n"));
  EXPECT_FALSE(read_summary_text(golden + "x"));
  EXPECT_FALSE(read_summary_text(golden + "{}"));
  EXPECT_FALSE(read_summary_text("\xEF\xBB\xBF" + golden));
  EXPECT_FALSE(read_summary_text(golden.substr(0, golden.size() / 2)));
}

// A refusal names the broken rule and where it broke.
TEST(SummaryDocument, RefusalsNameTheRuleAndThePlace) {
  struct Case {
    std::function<void(Json&)> change;
    std::string error;
  };
  // The start of the place for errors in the first rule. Object keys are joined with dots and
  // array elements carry their index from zero; a biome name is used as a key unchanged.
  const std::string rule = "summary.worldgen.placementRules[0].";
  const std::vector<Case> cases = {
      {[](Json& d) { d = "summary"; }, "summary: expected an object"},
      {[](Json& d) { d.erase("worldgen"); }, "summary.worldgen: missing"},
      {[](Json& d) { d["profileName"] = nullptr; }, "summary.profileName: expected a string"},
      {[](Json& d) { d["sourceKind"] = "folder"; }, "summary.sourceKind: expected \"directory\" or \"file\""},
      {[](Json& d) { d["inventory"] = Json::array(); }, "summary.inventory: expected an object"},
      {[](Json& d) { d["inventory"]["configs"] = -1; }, "summary.inventory.configs: expected a non-negative integer"},
      {[](Json& d) { d["inventory"]["configs"] = 3.0; }, "summary.inventory.configs: expected a non-negative integer"},
      {[](Json& d) { d["previewSources"] = Json::object(); }, "summary.previewSources: expected an array"},
      {[](Json& d) { d["previewSources"][1] = 5; }, "summary.previewSources[1]: expected an object"},
      {[](Json& d) { d["previewSources"][0].erase("dimensions"); }, "summary.previewSources[0].dimensions: missing"},
      {[](Json& d) { rule0(d)["spacing"] = 9223372036854775808ull; },
       rule + "spacing: integer out of the signed 64-bit range"},
      {[](Json& d) { rule0(d)["spacing"] = 34.0; }, rule + "spacing: expected an integer"},
      {[](Json& d) { rule0(d)["frequency"] = "often"; }, rule + "frequency: expected a number"},
      {[](Json& d) { rule0(d)["frequencyMethod"] = 5; }, rule + "frequencyMethod: expected a string"},
      {[](Json& d) { d["warnings"][0] = 5; }, "summary.warnings[0]: expected a string"},
      {[](Json& d) { d["biomeColors"]["minecraft:plains"] = 1; },
       "summary.biomeColors.minecraft:plains: expected a string"},
      {[](Json& d) { d["biomeColorModes"]["grass"] = Json::array(); },
       "summary.biomeColorModes.grass: expected an object"},
  };
  for (const auto& test : cases) {
    Json document = Json::parse(golden_text());
    test.change(document);
    auto read = read_summary_text(document.dump());
    // Stops the whole test if a case reads successfully, because the next line needs an error to
    // look at.
    ASSERT_FALSE(read) << test.error;
    EXPECT_EQ(read.error(), test.error);
  }
  const std::string golden = golden_text();
  const std::string twice = "\"profileName\":\"Pack\",\"profileName\":\"Pack\"";
  std::string text = golden;
  // Edited as text, because a parsed object keeps one value for each key and could not carry the
  // repeat.
  text.replace(text.find("\"profileName\":\"Pack\""), std::string("\"profileName\":\"Pack\"").size(), twice);
  EXPECT_EQ(read_summary_text(text).error(), "summary.profileName: given twice");
}

}  // namespace
}  // namespace vrl::profiles

/*
 * Tests read_pregen_manifest by writing manifest text to a temporary file and comparing the
 * outcome, mostly as exact error text. Reading has two levels, and the tests follow them: the JSON
 * is first decoded into typed records, with faults placed by line and column, and only then are
 * field rules and vocabularies checked. read_text() sends a text through a real file and outcome()
 * folds the result into one string. The rule cases start from kValid and apply one edit function
 * each, so a message can be traced to that edit.
 */
#include "pregen/documents/pregen_job_manifest.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/json_io.h"
#include "platform/test_support/test_support.h"
#include "pregen/documents/tests/managed_world_fixture.h"

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;
using vrl::testing::TempDir;

// Kept on one line because some expected columns are computed from its length. It has no safety
// section, which also shows that the section is optional.
constexpr char kValid[] =
    R"({"schema":"veyra-relief-lab.pregen-job.v1","jobId":"job-1","minecraftVersion":"1.21.1","loader":"neoforge",)"
    R"("seed":"42","dimension":"minecraft:overworld","worldName":"World","steps":[{"id":"step-1","status":"open",)"
    R"("shape":"circle","pattern":"concentric","resourceProfile":"medium"}]})";

// Each call has a folder of its own, so no case meets another's file. Callers do not learn the
// path, so an error that names it can be compared only by its start.
Result<PregenJobManifest> read_text(const std::string& text) {
  TempDir dir;
  testing::write_file(dir.path() / "manifest.json", text);
  return read_pregen_manifest(dir.path() / "manifest.json");
}

// Success becomes a fixed word, so a table column can hold either that or an error text.
std::string outcome(const Result<PregenJobManifest>& read) { return read ? std::string("passes") : read.error(); }

// The JSON level: what was found where reading stopped, in reading order.
TEST(PregenJobManifest, JsonLevelMessagesNameLineAndColumn) {
  const std::string prefix = "Invalid pregen manifest JSON: ";
  // Records may also be written as arrays with the fields in fixed order. This one holds eight of
  // the nine values, and its last bracket is left off so that cases can close it early or add
  // more.
  const std::string seq_manifest =
      R"(["veyra-relief-lab.pregen-job.v1","j","1","neoforge","s","d","w",[["a","open","circle","csv","lowest"]])";
  struct Case {
    std::string text;
    std::string message;  // after the prefix
  };
  // Columns count from 1 and name the last character read. In {"seed":5} the digit is character 9,
  // and -5.5 in its place ends at 12. A repeated key is reported at its closing quote, column 20,
  // before its value is read. An object where a list is wanted is reported just before its brace,
  // at 10 and not 11. In the array form a null may fill the ninth place, so the 7 after it is a
  // trailing character, seven past the shared text.
  const std::vector<Case> cases = {
      {R"({"seed":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"({"seed":-5.5})", "invalid type: floating point `-5.5`, expected a string at line 1 column 12"},
      {R"({"jobId":null})", "invalid type: null, expected a string at line 1 column 13"},
      {R"({"jobId":"a","jobId":"a"})", "duplicate field `jobId` at line 1 column 20"},
      {R"({"safety":null,"safety":null})", "duplicate field `safety` at line 1 column 23"},
      {"{}", "missing field `schema` at line 1 column 2"},
      {"{\n  \"schema\": \"x\",\n  \"jobId\": \"j\"\n}", "missing field `minecraftVersion` at line 4 column 1"},
      {R"({"steps": {}})", "invalid type: map, expected a sequence at line 1 column 10"},
      {R"({"steps":[5]})", "invalid type: integer `5`, expected struct PregenJobStep at line 1 column 11"},
      {R"({"safety":"yes"})", "invalid type: string \"yes\", expected struct PregenJobSafety at line 1 column 15"},
      {R"({"safety":{"liveInstanceWrite":"no"}})",
       "invalid type: string \"no\", expected a boolean at line 1 column 35"},
      {R"({"safety":[null,null]})",
       "invalid length 2, expected struct PregenJobSafety with 3 elements at line 1 column 21"},
      {R"({"steps":[["a","open","circle","csv"]]})",
       "invalid length 4, expected struct PregenJobStep with 5 elements at line 1 column 37"},
      {"5", "invalid type: integer `5`, expected struct PregenJobManifest at line 1 column 1"},
      {"[]", "invalid length 0, expected struct PregenJobManifest with 9 elements at line 1 column 2"},
      {seq_manifest + "]", "invalid length 8, expected struct PregenJobManifest with 9 elements at line 1 column " +
                               std::to_string(seq_manifest.size() + 1)},
      {seq_manifest + ",null,7]", "trailing characters at line 1 column " + std::to_string(seq_manifest.size() + 7)},
      {std::string(kValid) + " x",
       "trailing characters at line 1 column " + std::to_string(std::string(kValid).size() + 2)},
      {std::string(kValid) + "\n}", "trailing characters at line 2 column 1"},
      // A fault inside a key the reader ignores is still a fault; one after
      // a wrong value is never reached.
      {R"({"extra":[1,}], "seed":1})", ""},
      {R"({"seed":1, "extra":[1,}]})", "invalid type: integer `1`, expected a string at line 1 column 9"},
  };
  for (const auto& c : cases) {
    const std::string got = outcome(read_text(c.text));
    // Fatal, because substr below throws when the text is shorter than the prefix.
    ASSERT_TRUE(got.starts_with(prefix)) << c.text << " -> " << got;
    // With no message given, only the prefix is required and the wording of the syntax fault stays
    // open.
    if (c.message.empty()) continue;
    EXPECT_EQ(got.substr(prefix.size()), c.message) << c.text;
  }
}

TEST(PregenJobManifest, SyntaxFaultsKeepThePosition) {
  const std::string empty = outcome(read_text(""));
  EXPECT_TRUE(empty.starts_with("Invalid pregen manifest JSON: ")) << empty;
  // No character has been read, so the column is 0 while the line already counts as 1.
  EXPECT_TRUE(empty.ends_with(" at line 1 column 0")) << empty;
  const std::string broken = outcome(read_text("{\"extra\":[1,}]"));
  // Character 13 is the brace that stands where the list's next value should be.
  EXPECT_TRUE(broken.ends_with(" at line 1 column 13")) << broken;
}

TEST(PregenJobManifest, RecordsAsArraysAndExtraKeysPass) {
  const std::string as_arrays =
      R"(["veyra-relief-lab.pregen-job.v1","j","1","neoforge","s","d","w",[["a","open","circle","csv","lowest"]],)"
      R"([null,true,null]])";
  auto read = read_text(as_arrays);
  ASSERT_TRUE(read) << read.error();
  // The fifth place of the step array must land in the profile field, which shows that the order
  // is kept to the end of the record.
  EXPECT_EQ(read->steps.at(0).resourceProfile, "lowest");
  ASSERT_TRUE(read->safety);
  EXPECT_EQ(read->safety->requiresExplicitWorkspace, true);
  // A null in the array leaves the flag unset; it does not turn into false.
  EXPECT_FALSE(read->safety->liveInstanceWrite.has_value());

  std::string with_extras(kValid);
  // Inserted right after the opening brace. Unknown keys may repeat and hold any value, unlike
  // known ones, and "Schema" is unknown because names are matched with their case.
  with_extras.insert(1, R"("note":{"a":[1,{"b":null}]},"note":"again","Schema":5,)");
  EXPECT_EQ(outcome(read_text(with_extras)), "passes");
}

TEST(PregenJobManifest, ByteOrderMarksAreSkippedAndTextsKeptAsGiven) {
  json::Json document = json::parse(kValid).value();
  document["jobId"] = " my job ";
  // Two marks in a row, so skipping just one would leave a byte sequence that is not JSON.
  auto read = read_text("\xEF\xBB\xBF\xEF\xBB\xBF" + json::dump_compact(document));
  ASSERT_TRUE(read) << read.error();
  // Blanks around a value survive reading; they matter only when nothing else is in the field.
  EXPECT_EQ(read->jobId, " my job ");
  // An absent section stays absent and is not filled with defaults.
  EXPECT_FALSE(read->safety.has_value());
}

// The page's Export workspace draft passes unchanged.
TEST(PregenJobManifest, ExportDraftPasses) {
  // Carries keys that kValid lacks, such as createdAt, sourceProfile, radiusBlocks and
  // launchesProcess, and has to pass with them in place.
  const std::string draft = R"({
  "schema": "veyra-relief-lab.pregen-job.v1",
  "jobId": "my-pack-1765850000000",
  "createdAt": "2026-12-16T01:00:00.000Z",
  "minecraftVersion": "1.21.1",
  "loader": "neoforge",
  "seed": "12345",
  "dimension": "minecraft:overworld",
  "worldName": "My Pack Pregen Test",
  "sourceProfile": {
    "name": "My Pack",
    "sourcePath": "/home/u/packs/my-pack",
    "selectedPreviewSources": [
      {"key": "mod:a", "name": "A", "kind": "mod", "relativePath": "mods/a.jar", "namespaces": ["a"], "dimensions": []}
    ]
  },
  "steps": [
    {"id": "step-1", "status": "open", "shape": "circle", "center": [0, 0], "radiusBlocks": 512,
     "pattern": "concentric", "resourceProfile": "medium"}
  ],
  "safety": {"liveInstanceWrite": false, "requiresExplicitWorkspace": true, "requiresEulaConfirmation": true,
             "launchesProcess": false}
})";
  EXPECT_EQ(outcome(read_text(draft)), "passes");
}

// The checks after the JSON level, in their order.
TEST(PregenJobManifest, FieldRulesAndVocabularies) {
  using Edit = std::function<void(json::Json&)>;
  auto step_field = [](const char* key, const char* value) {
    // Captures by value, because the returned edit runs long after this call and its parameters
    // are gone.
    return Edit([=](json::Json& d) { d["steps"][0][key] = value; });
  };
  struct Case {
    std::string what;
    Edit edit;
    std::string expected;
  };
  // A field counts as empty when it holds nothing but white space, Unicode spaces included.
  // Vocabulary words are compared exactly, so another case, an extra space or an underscore for a
  // hyphen is refused; an empty loader is reported as empty before the vocabulary is consulted.
  const std::vector<Case> cases = {
      {"schema in other case", [](json::Json& d) { d["schema"] = "Veyra-relief-lab.pregen-job.v1"; },
       "Unsupported pregen manifest schema: Veyra-relief-lab.pregen-job.v1"},
      {"schema with a space", [](json::Json& d) { d["schema"] = " veyra-relief-lab.pregen-job.v1"; },
       "Unsupported pregen manifest schema:  veyra-relief-lab.pregen-job.v1"},
      {"job id of blanks and no-break spaces", [](json::Json& d) { d["jobId"] = " \t\u00a0\u3000"; },
       "Pregen manifest field jobId must not be empty"},
      {"blank seed", [](json::Json& d) { d["seed"] = "  "; }, "Pregen manifest field seed must not be empty"},
      {"blank world name", [](json::Json& d) { d["worldName"] = "\u2028"; },
       "Pregen manifest field worldName must not be empty"},
      {"empty loader is empty, not unsupported", [](json::Json& d) { d["loader"] = ""; },
       "Pregen manifest field loader must not be empty"},
      {"loader in other case", [](json::Json& d) { d["loader"] = "NeoForge"; }, "Unsupported pregen loader: NeoForge"},
      {"loader with a space", [](json::Json& d) { d["loader"] = " neoforge"; }, "Unsupported pregen loader:  neoforge"},
      {"loader unknown", [](json::Json& d) { d["loader"] = "unknown"; }, "passes"},
      {"no steps before the safety flags",
       [](json::Json& d) {
         d["steps"] = json::Json::array();
         // Two faults at once: the message about steps must win, so the step count is checked
         // before the safety flags.
         d["safety"] = {{"liveInstanceWrite", true}};
       },
       "Pregen manifest must contain at least one step"},
      {"safety null", [](json::Json& d) { d["safety"] = nullptr; }, "passes"},
      {"safety empty", [](json::Json& d) { d["safety"] = json::Json::object(); }, "passes"},
      {"live writes false or null",
       [](json::Json& d) {
         d["safety"] = {{"liveInstanceWrite", false}, {"requiresExplicitWorkspace", nullptr}};
       },
       "passes"},
      {"live writes",
       [](json::Json& d) {
         // This flag is refused when true, the two after it when false. A null or missing flag
         // passes in each case, so only an explicit wrong answer stops the manifest.
         d["safety"] = {{"liveInstanceWrite", true}};
       },
       "Pregen manifest requests live instance writes, which are forbidden"},
      {"explicit workspace false",
       [](json::Json& d) {
         d["safety"] = {{"requiresExplicitWorkspace", false}};
       },
       "Pregen manifest safety.requiresExplicitWorkspace must not be false"},
      {"EULA confirmation false",
       [](json::Json& d) {
         d["safety"] = {{"requiresEulaConfirmation", false}};
       },
       "Pregen manifest safety.requiresEulaConfirmation must not be false"},
      {"status on hold", step_field("status", "on hold"), "passes"},
      {"status with two spaces", step_field("status", "on  hold"),
       "Unsupported pregen step status for step-1: on  hold"},
      {"status capitalised", step_field("status", "On hold"), "Unsupported pregen step status for step-1: On hold"},
      {"status with underscore", step_field("status", "on_hold"), "Unsupported pregen step status for step-1: on_hold"},
      {"shape chunk_list", step_field("shape", "chunk_list"), "passes"},
      {"pattern inside-out", step_field("pattern", "inside-out"), "passes"},
      {"pattern with underscore", step_field("pattern", "inside_out"),
       "Unsupported pregen pattern for step-1: inside_out"},
      {"underscore profile", step_field("resourceProfile", "whole_processor"), "passes"},
      {"hyphenated profile", step_field("resourceProfile", "use-the-whole-processor"), "passes"},
      {"mixed profile", step_field("resourceProfile", "whole-processor"),
       "Unsupported pregen resource profile for step-1: whole-processor"},
      {"blank step id", step_field("id", "   "), "Pregen manifest field step.id must not be empty"},
      {"spaced step id, unknown shape",
       [](json::Json& d) {
         // The message repeats the id with its blanks, which is why two spaces follow "for".
         d["steps"][0]["id"] = " a ";
         d["steps"][0]["shape"] = "square";
       },
       "Unsupported pregen step shape for  a : square"},
      {"first step's pattern before the second step's status",
       [](json::Json& d) {
         // Copied before the pattern is spoiled, so the second step's only fault is its status.
         // The expected message shows that a step is checked to its end before the next one
         // begins.
         json::Json second = d["steps"][0];
         second["status"] = "later";
         d["steps"][0]["pattern"] = "zigzag";
         d["steps"].push_back(second);
       },
       "Unsupported pregen pattern for step-1: zigzag"},
  };
  for (const auto& c : cases) {
    // Parsed anew for each case, so edits do not pile up.
    json::Json document = json::parse(kValid).value();
    c.edit(document);
    EXPECT_EQ(outcome(read_text(json::dump_compact(document))), c.expected) << c.what;
  }
}

TEST(PregenJobManifest, FileFaults) {
  TempDir dir;
  const std::string missing = outcome(read_pregen_manifest(dir.path() / "none.json"));
  EXPECT_TRUE(missing.starts_with("Could not read manifest " + (dir.path() / "none.json").string() + ": ")) << missing;
  // A byte that is not valid UTF-8 is reported as a failure to read the file, not as a JSON fault
  // with a position.
  EXPECT_TRUE(outcome(read_text("{\"jobId\":\"\xFF\"}")).starts_with("Could not read manifest "));
}

}  // namespace
}  // namespace vrl::pregen

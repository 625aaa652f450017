// The updater's records: strict readers (every key required, unknown or
// repeated keys refused, exact types) and writers in declared key order.
#include "app/update/update_documents.h"

#include <gtest/gtest.h>

#include <string>

#include "contract/command_types_json.h"
#include "platform/json_io.h"

namespace vrl::update {
namespace {

// Builds a one-line manifest. The size goes in as raw JSON text, not as a number, so a case can
// pass `12.0`, `-1` or a quoted `"12"`. Text in `extra` lands between `releaseNotes` and `package`
// and must bring its own trailing comma. The writer test compares the default text byte for byte,
// so its key order and lack of spaces matter.
std::string manifest_text(const std::string& package_size = "12", const std::string& extra = "") {
  return R"({"schema":"nxo.vrl.update-manifest.v1","product":"veyra-relief-lab","channel":"beta",)"
         R"("version":"1.0.0-beta.4","publishedAt":"2026-12-01T10:00:00Z","minimumUpdaterVersion":"1.0.0",)"
         R"("releaseNotes":"Faster maps.",)" +
         extra + R"("package":{"url":"https://u.example/vrl/releases/p.vrlupdate","size":)" + package_size +
         R"(,"sha256":"ab","signatureUrl":"https://u.example/vrl/releases/p.vrlupdate.minisig"}})";
}

// Changes only the first occurrence, in a copy, so the caller's text stays good for the next case.
// When `from` is absent the expectation notes it, and `replace` then throws on the position
// `npos`, so a case cannot go on with unchanged text.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

TEST(UpdateDocuments, ManifestReadsEveryKey) {
  auto manifest = parse_update_manifest(manifest_text());
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->schema, "nxo.vrl.update-manifest.v1");
  EXPECT_EQ(manifest->version, "1.0.0-beta.4");
  EXPECT_EQ(manifest->published_at, "2026-12-01T10:00:00Z");
  EXPECT_EQ(manifest->minimum_updater_version, "1.0.0");
  EXPECT_EQ(manifest->release_notes, "Faster maps.");
  EXPECT_EQ(manifest->package.size, 12u);
  EXPECT_EQ(manifest->package.signature_url, "https://u.example/vrl/releases/p.vrlupdate.minisig");
}

// Faults inside the package object carry a dotted path such as `package.size`. A repeated key is
// named bare and in other quotes, `duplicate key 'version'`, so the two kinds of message must not
// be matched alike.
TEST(UpdateDocuments, ManifestShapeFaultsNameTheKey) {
  const std::string good = manifest_text();
  // Sizes must be written as plain unsigned integers: `1e3` and `12.0` are whole in value and
  // still refused. The limit is 18446744073709551615, and one more no longer fits in 64 bits.
  // Zero, empty release notes and another schema name all parse, because the reader judges shape
  // and type and not meaning. For the case where the package is text, `"package":` is 10
  // characters long, so the cut keeps everything up to and including the colon.
  struct Case {
    std::string name;
    std::string text;
    std::string fault;  // empty: parses
  } cases[] = {
      {"release notes missing", replaced(good, R"("releaseNotes":"Faster maps.",)", ""),
       "missing field `releaseNotes`"},
      {"release notes empty", replaced(good, "Faster maps.", ""), ""},
      {"unknown key", manifest_text("12", R"("mirror":"x",)"), "unknown field `mirror`"},
      {"unknown key in package", replaced(good, R"("size":12,)", R"("size":12,"md5":"x",)"),
       "unknown field `package.md5`"},
      {"key given twice", manifest_text("12", R"("version":"9.9.9",)"), "duplicate key 'version'"},
      {"size as float", manifest_text("12.0"), "invalid type for `package.size`: expected an unsigned 64-bit integer"},
      {"size negative", manifest_text("-1"), "invalid type for `package.size`: expected an unsigned 64-bit integer"},
      {"size as text", manifest_text("\"12\""), "invalid type for `package.size`: expected an unsigned 64-bit integer"},
      {"size beyond 64 bits", manifest_text("18446744073709551616"),
       "invalid type for `package.size`: expected an unsigned 64-bit integer"},
      {"size in exponent form", manifest_text("1e3"),
       "invalid type for `package.size`: expected an unsigned 64-bit integer"},
      {"size zero", manifest_text("0"), ""},
      {"size at the 64-bit limit", manifest_text("18446744073709551615"), ""},
      {"version as number", replaced(good, R"("1.0.0-beta.4")", "1"), "invalid type for `version`: expected a string"},
      {"package not an object", good.substr(0, good.find(R"("package":)") + 10) + R"("p.vrlupdate"})",
       "invalid type for `package`: expected an object"},
      {"not an object", "[]", "expected an object"},
      {"another schema", replaced(good, "update-manifest.v1", "update-manifest.v2"), ""},
  };
  for (const auto& c : cases) {
    auto manifest = parse_update_manifest(c.text);
    if (c.fault.empty()) {
      EXPECT_TRUE(manifest) << c.name << ": " << manifest.error();
    } else {
      // Stops the test here, since the next line reads an error that a parsed manifest does not
      // have.
      ASSERT_FALSE(manifest) << c.name;
      EXPECT_EQ(manifest.error(), c.fault) << c.name;
    }
  }
}

// The same strictness applies inside the list, where a fault names the element by its zero-based
// index: the updater is the second file and so `files[1]`.
TEST(UpdateDocuments, PackageManifestReadsItsFilesStrictly) {
  const std::string good =
      R"({"schema":"nxo.vrl.update-package.v1","product":"veyra-relief-lab","version":"1.0.0-beta.4","files":[)"
      R"({"path":"payload/Relief Lab.exe","size":3,"sha256":"aa"},)"
      R"({"path":"payload/Relief Lab Updater.exe","size":4,"sha256":"bb"},)"
      R"({"path":"payload/extra.txt","size":5,"sha256":"cc"}]})";
  auto manifest = parse_update_package_manifest(good);
  ASSERT_TRUE(manifest) << manifest.error();
  ASSERT_EQ(manifest->files.size(), 3u);  // the count is the validation's to judge
  EXPECT_EQ(manifest->files[1].path, "payload/Relief Lab Updater.exe");
  EXPECT_EQ(manifest->files[1].size, 4u);
  // The text `"size":4,` occurs once in the good document, in the second file, so each replacement
  // hits `files[1]`. In the last case `"files":` is 8 characters long, and the cut keeps the colon
  // and puts an object where the list belongs.
  struct Case {
    std::string text;
    std::string fault;
  } cases[] = {
      {replaced(good, R"("size":4,)", ""), "missing field `files[1].size`"},
      {replaced(good, R"("size":4,)", R"("size":4,"size":4,)"), "duplicate key 'size'"},
      {replaced(good, R"("size":4,)", R"("size":4.5,)"),
       "invalid type for `files[1].size`: expected an unsigned 64-bit integer"},
      {replaced(good, R"("size":4,)", R"("size":4,"mode":1,)"), "unknown field `files[1].mode`"},
      {good.substr(0, good.find(R"("files":)") + 8) + "{}}", "invalid type for `files`: expected an array"},
  };
  for (const auto& c : cases) {
    auto refused = parse_update_package_manifest(c.text);
    // Prints the whole text on failure, because these cases have no name of their own.
    ASSERT_FALSE(refused) << c.text;
    EXPECT_EQ(refused.error(), c.fault);
  }
}

TEST(UpdateDocuments, WritersKeepTheDeclaredKeyOrder) {
  auto manifest = parse_update_manifest(manifest_text());
  ASSERT_TRUE(manifest);
  // The compact dump must give back the very text that was parsed, which shows at once that the
  // order is kept and that no key is lost or added.
  EXPECT_EQ(json::dump_compact(record_json(*manifest)), manifest_text());

  UpdatePackageManifest package{"nxo.vrl.update-package.v1", "veyra-relief-lab", "1.0.0", {{"payload/a", 1, "ff"}}};
  // The package manifest is written with two spaces of indentation and no newline after the last
  // brace. Extraction writes this same form to disk, so a change of layout shows up there too.
  EXPECT_EQ(update_package_manifest_text(package),
            "{\n  \"schema\": \"nxo.vrl.update-package.v1\",\n  \"product\": \"veyra-relief-lab\",\n"
            "  \"version\": \"1.0.0\",\n  \"files\": [\n    {\n      \"path\": \"payload/a\",\n      \"size\": 1,\n"
            "      \"sha256\": \"ff\"\n    }\n  ]\n}");

  // The caller gives only the phase and the two counts; the message is chosen from the phase, one
  // fixed sentence for each of the three tested here.
  EXPECT_EQ(json::dump_compact(update_progress_json({UpdateProgressPhase::verifying, 5, 9})),
            R"({"phase":"verifying","received":5,"total":9,"message":"Verifying signed package"})");
  EXPECT_EQ(json::dump_compact(update_progress_json({UpdateProgressPhase::downloading, 0, 9})),
            R"({"phase":"downloading","received":0,"total":9,"message":"Downloading update"})");
  EXPECT_EQ(json::dump_compact(update_progress_json({UpdateProgressPhase::handoff, 9, 9})),
            R"({"phase":"handoff","received":9,"total":9,"message":"Closing VRL and starting updater"})");
  EXPECT_EQ(json::dump_compact(record_json(PendingUpdateStartup{"12-34", "1.0.0-beta.3"})),
            R"({"sessionId":"12-34","targetVersion":"1.0.0-beta.3"})");
}

TEST(UpdateDocuments, JournalIsWrittenInOrderAndRefusesPathsThatAreNotText) {
  // The schema and the phase are not set below, yet both are expected in the output: a fresh
  // journal must already carry them.
  UpdateJournal journal;
  journal.session_id = "4242-1765843200000";
  journal.target_version = "1.0.0-beta.4";
  journal.parent_pid = 4242;
  journal.install_dir = "/opt/vrl";
  journal.application_path = "/opt/vrl/veyra_relief_lab_next";
  journal.staging_dir = "/home/u/.local/share/veyra.relief-lab/updates/4242-1765843200000";
  journal.confirmation_path = journal.staging_dir + "/startup-confirmed.txt";
  auto text = update_journal_text(journal);
  ASSERT_TRUE(text) << text.error();
  auto parsed = json::parse(*text);
  ASSERT_TRUE(parsed);
  std::vector<std::string> keys;
  // The keys are collected in the order the parsed object yields them, so this comparison tests
  // the order in the text and not just the set of keys.
  for (const auto& [key, value] : parsed->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"schema", "sessionId", "targetVersion", "parentPid", "installDir",
                                            "applicationPath", "stagingDir", "confirmationPath", "phase"}));
  EXPECT_EQ((*parsed)["schema"], "nxo.vrl.update-journal.v1");
  EXPECT_EQ((*parsed)["phase"], "prepared");
  EXPECT_EQ((*parsed)["parentPid"], 4242);
  // A newline and two spaces before a key show that the journal is written indented and not on one
  // line.
  EXPECT_NE(text->find("\n  \"sessionId\": "), std::string::npos);

  // The byte 0xFF occurs in no valid UTF-8 text. The confirmation path was joined from the earlier
  // value and stays valid, so the staging folder is the one field at fault, and the message names
  // it by its JSON key.
  journal.staging_dir = "/home/u/\xff";
  auto refused = update_journal_text(journal);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "`stagingDir` is not valid UTF-8");
}

}  // namespace
}  // namespace vrl::update

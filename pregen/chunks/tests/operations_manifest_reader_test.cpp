/*
 * Each case writes a manifest.json text into a fresh temporary folder, has
 * read_operations_manifest read that folder, and compares the outcome with an expected error, or
 * with a successful read. A separate test hands verify_package_checksums a package built in memory
 * and alters its digests and file list step by step. The last test joins both halves:
 * create_operations_package writes a package, the reader reads it back, and the checksums are
 * verified before and after one copied file is changed.
 */
#include "pregen/chunks/operations_manifest_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/json_io.h"
#include "platform/test_support/test_support.h"
#include "pregen/chunks/tests/region_world_fixture.h"

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;
using vrl::testing::TempDir;

// The stream is a temporary, so it is flushed and closed at the end of the statement and the bytes
// are on disk before the next call reads them.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// SHA-256 of the three bytes "abc", in lower-case hex; tests that verify against it must write
// exactly that text to the file.
constexpr char kAbcDigest[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// The fixed part ends in a comma and the closing brace is added here, so `rest` must begin with a
// key and must not be empty.
std::string manifest(const std::string& schema, const std::string& rest) {
  return R"({"schema":")" + schema + R"(","operation_id":"op-1","chunks":[{"x":0,"z":0}],)" + rest + "}";
}

// Has no comma at either end, so a case can append `,"files":[]` to it. Its package_root
// deliberately differs from the folder the manifest is read from.
const std::string kRequiredTail = R"("files":["region/r.0.0.mca"],"sha256":{"region/r.0.0.mca":")" +
                                  std::string(kAbcDigest) + R"("},"package_root":"/elsewhere")";

TEST(OperationsManifestReader, ReadingRules) {
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  const std::string schema(kOperationsPackageSchema);
  // The unsupported schema and the unsafe operation id are reported without the "invalid
  // operations manifest: " prefix, so each case spells out its whole error. The "../up" text is
  // written by hand because manifest() fixes the id to op-1.
  const Case cases[] = {
      {manifest(schema, kRequiredTail), ""},
      {manifest("veyra-relief-lab.chunk-operations-package.v2", kRequiredTail), "unsupported operations package"},
      {manifest(schema, R"("sha256":{},"package_root":"/x")"), "invalid operations manifest: missing key \"files\""},
      {manifest(schema, kRequiredTail + R"(,"files":[])"), "invalid operations manifest: duplicate key 'files'"},
      {R"({"schema":")" + schema +
           R"(","operation_id":"../up","chunks":[],"files":[],"sha256":{},"package_root":"/x"})",
       "operation id must be path-safe"},
      {"{", ""},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    TempDir dir;
    write(dir.path() / "manifest.json", text);
    auto package = read_operations_manifest(dir.path());
    // This text must be tested before error.empty(), because its expected error is empty too
    // although it does not read. Only the prefix is compared, as the rest is the parser's wording.
    if (text == "{") {
      ASSERT_FALSE(package);
      EXPECT_TRUE(package.error().starts_with("invalid operations manifest: ")) << package.error();
    } else if (error.empty()) {
      ASSERT_TRUE(package) << package.error();
      // The root is the folder that was read, not the "/elsewhere" written in the manifest, so a
      // package folder can be moved and still be read.
      EXPECT_EQ(package->package_root, dir.path());
      // The manifest leaves out the optional members: a missing profile_id reads as no value, and
      // missing override ids as an empty list.
      EXPECT_EQ(package->profile_id, std::nullopt);
      EXPECT_TRUE(package->protection_override_ids.empty());
    } else {
      ASSERT_FALSE(package);
      EXPECT_EQ(package.error(), error);
    }
  }
  // A missing manifest.json has its own prefix, "could not read", apart from the "invalid" used
  // for text that was read but refused.
  TempDir empty;
  EXPECT_TRUE(read_operations_manifest(empty.path()).error().starts_with("could not read operations manifest: "));
}

// Each member's fault names the member in the manifest's own words.
TEST(OperationsManifestReader, MemberFaultsNameTheMember) {
  // The members are kept as separate pieces so that a case can replace one and leave the others
  // valid. Each piece before `root` ends in a comma and `root` does not, so optional members added
  // after it start with one.
  const std::string schema(kOperationsPackageSchema);
  const std::string head = R"({"schema":")" + schema + R"(","operation_id":"op-1",)";
  const std::string chunks = R"("chunks":[{"x":0,"z":0}],)";
  const std::string files = R"("files":["r"],)";
  const std::string sha = R"("sha256":{"r":"d"},)";
  const std::string root = R"("package_root":"/x")";
  const std::string end = "}";
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  // The order of checks shows here: {"schema":"s"} is refused for its missing operation_id, not
  // for its unsupported schema. A null profile_id reads, while a null protection_override_ids is
  // refused, and the unknown key "other" is ignored. The digest "d" also reads, since its form is
  // not checked at this stage.
  const Case cases[] = {
      {"[1]", "the manifest must be an object"},
      {R"({"schema":5})", "\"schema\" must be a text"},
      {R"({"schema":"s"})", "missing key \"operation_id\""},
      {head + R"("chunks":{},)" + files + sha + root + end, "\"chunks\" must be an array"},
      {head + R"("chunks":[[1]],)" + files + sha + root + end, "invalid chunk coordinate"},
      {head + chunks + R"("files":"r",)" + sha + root + end, "\"files\" must be an array of texts"},
      {head + chunks + R"("files":["r",2],)" + sha + root + end, "\"files\" must be an array of texts"},
      {head + chunks + files + R"("sha256":[],)" + root + end, "\"sha256\" must be an object"},
      {head + chunks + files + R"("sha256":{"r":1},)" + root + end, "\"sha256\" values must be texts"},
      {head + chunks + files + sha + R"("package_root":null)" + end, "\"package_root\" must be a text"},
      {head + chunks + files + sha + root + R"(,"profile_id":null,"dimension_id":"d")" + end, ""},
      {head + chunks + files + sha + root + R"(,"world_fingerprint":7)" + end, "\"world_fingerprint\" must be a text"},
      {head + chunks + files + sha + root + R"(,"protection_override_ids":null)" + end,
       "\"protection_override_ids\" must be an array of texts"},
      {head + chunks + files + sha + root + R"(,"protection_override_ids":["spawn"],"other":1)" + end, ""},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    TempDir dir;
    write(dir.path() / "manifest.json", text);
    auto package = read_operations_manifest(dir.path());
    if (error.empty()) {
      EXPECT_TRUE(package) << package.error();
    } else {
      ASSERT_FALSE(package);
      // The shared prefix is added here, so the cases hold only the part that names the member.
      EXPECT_EQ(package.error(), "invalid operations manifest: " + error);
    }
  }
}

TEST(OperationsManifestReader, ChecksumVerification) {
  TempDir dir;
  write(dir.path() / "region" / "r.0.0.mca", "abc");
  // The poi entry in sha256 has neither a file on disk nor a place in `files`, yet the first check
  // passes: verification goes by `files` and ignores surplus digests.
  OperationsPackage package{.schema = std::string(kOperationsPackageSchema),
                            .operation_id = "op-1",
                            .files = {"region/r.0.0.mca"},
                            .sha256 = {{"region/r.0.0.mca", kAbcDigest}, {"poi/r.9.9.mca", "unused"}},
                            .package_root = dir.path()};
  EXPECT_TRUE(verify_package_checksums(package));
  std::string upper(kAbcDigest);
  // The cast to unsigned char is needed because std::toupper is undefined for negative char
  // values.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  package.sha256["region/r.0.0.mca"] = upper;
  // The file is unchanged and only the letter case of its digest differs, so digests are compared
  // exactly as text.
  EXPECT_EQ(verify_package_checksums(package).error(), "operations package checksum mismatch: region/r.0.0.mca");
  package.sha256.erase("region/r.0.0.mca");
  EXPECT_EQ(verify_package_checksums(package).error(), "operations package checksum missing");
  package.files = {"../outside.mca"};
  package.sha256 = {{"../outside.mca", kAbcDigest}};
  // The file was never created and its digest is present, so the refusal comes from the path
  // itself.
  EXPECT_EQ(verify_package_checksums(package).error(), "path escaped managed root");
}

TEST(OperationsManifestReader, CreatedPackageReadsBackAndVerifies) {
  TempDir dir;
  write(dir.path() / "world" / "region" / "r.0.0.mca", "abc");
  write(dir.path() / "world" / "poi" / "r.0.0.mca", "poi");
  auto created = create_operations_package(testing::held_dimension(dir.path() / "world"), dir.path() / "ops", "op-1",
                                           {{3, 4}}, [](const fs::path&) -> Result<std::uint64_t> { return 1u << 30; });
  ASSERT_TRUE(created) << created.error();
  auto read = read_operations_manifest(created->package_root);
  ASSERT_TRUE(read) << read.error();
  // Comparing the whole JSON covers every member it contains, so a member lost on reading would
  // show up here.
  EXPECT_EQ(json::dump_compact(operations_package_json(*read)), json::dump_compact(operations_package_json(*created)));
  EXPECT_TRUE(verify_package_checksums(*read));
  // "cut" is as long as the "poi" it replaces, so only the digest can tell them apart. The region
  // file still matches, so the error names the poi file.
  write(created->package_root / "poi" / "r.0.0.mca", "cut");
  EXPECT_EQ(verify_package_checksums(*read).error(), "operations package checksum mismatch: poi/r.0.0.mca");
}

}  // namespace
}  // namespace vrl::pregen

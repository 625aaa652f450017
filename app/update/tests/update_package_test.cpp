// Extraction of update packages made here with libzip: every entry but the
// three expected ones refused, names judged by Windows rules, package.json
// tested against the channel, payloads measured and hashed; nothing written
// outside the staging folder.
#include "app/update/update_package.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/update/tests/update_archive_fixture.h"
#include "platform/test_support/test_support.h"

namespace vrl::update {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveEntry;
using testing::package_json_for;
using testing::PackageFile;
using testing::write_archive;

const std::string kVersion = "1.0.0-beta.4";
const std::string kProgram = "payload/Relief Lab.exe";
const std::string kUpdater = "payload/Relief Lab Updater.exe";
const std::string kProgramBytes = "MZ the new desktop program";
const std::string kUpdaterBytes = "MZ the updater bootstrap";

// The order matters: the program is first and the updater second, and the tests rely on this when
// they look at `files[1]` or at the first size in the text.
const std::vector<PackageFile> kFiles = {{kProgram, kProgramBytes}, {kUpdater, kUpdaterBytes}};

// The three entries of a good package, with the program at index 1. Passing another manifest
// changes only `package.json`, so the payloads then no longer have to agree with it.
std::vector<ArchiveEntry> package(std::string manifest = package_json_for(kVersion, kFiles)) {
  return {{"package.json", std::move(manifest), {}}, {kProgram, kProgramBytes, {}}, {kUpdater, kUpdaterBytes, {}}};
}

std::vector<ArchiveEntry> plus(std::vector<ArchiveEntry> entries, ArchiveEntry extra) {
  entries.push_back(std::move(extra));
  return entries;
}

// Replaces the program's bytes or file mode but keeps the manifest, which goes on describing the
// original 26 bytes. This is how a payload comes to disagree with its stated size.
std::vector<ArchiveEntry> with_program(std::string content, std::optional<std::uint32_t> mode = {}) {
  auto entries = package();
  entries[1].content = std::move(content);
  entries[1].unix_mode = mode;
  return entries;
}

// Every file or folder below `root` that lies outside `staging`.
std::vector<std::string> written_outside(const fs::path& root, const fs::path& staging) {
  std::vector<std::string> outside;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    // Works on the text of the paths alone. For a staging folder `updates/a`, the file `updates/x`
    // becomes `../x` and is outside, while `updates/a/x` becomes `x` and is inside.
    const fs::path relative = item.path().lexically_relative(staging);
    if (relative.empty() || *relative.begin() == "..") {
      if (item.path() != staging) outside.push_back(item.path().string());
    }
  }
  return outside;
}

struct Extraction {
  vrl::testing::TempDir dir;
  fs::path archive = dir.path() / "update.vrlupdate";
  fs::path root = dir.path() / "updates";
  fs::path staging = root / "4242-1765843200000";

  // Makes the folder above but not the staging folder itself, which is the extraction's to create.
  // An empty root afterwards therefore shows that nothing was written.
  Extraction() { fs::create_directories(root); }
  Status run(const std::vector<ArchiveEntry>& entries) {
    write_archive(archive, entries);
    // On success only the fact is passed on; the tests look at the disk for the rest.
    auto extracted = extract_update_package(archive, staging, kVersion);
    if (!extracted) return fail(extracted.error());
    return {};
  }
};

TEST(UpdatePackage, ExtractsThePayloadAndRewritesPackageJson) {
  // A folder entry for the payload is accepted with either slash, and so is a program entry whose
  // Unix mode marks a regular file.
  for (const auto& entries : {package(), plus(package(), {"payload/", "", {}}), plus(package(), {"payload\\", "", {}}),
                              with_program(kProgramBytes, 0100755)}) {
    Extraction extraction;
    auto extracted = extraction.run(entries);
    ASSERT_TRUE(extracted) << extracted.error();
    EXPECT_EQ(vrl::testing::read_file(extraction.staging / kProgram), kProgramBytes);
    EXPECT_EQ(vrl::testing::read_file(extraction.staging / kUpdater), kUpdaterBytes);
    auto copy = parse_update_package_manifest(vrl::testing::read_file(extraction.staging / "package.json"));
    ASSERT_TRUE(copy) << copy.error();
    // Parsing the file and writing it again gives the same bytes, so what lies on disk is the
    // writer's own form.
    EXPECT_EQ(update_package_manifest_text(*copy), vrl::testing::read_file(extraction.staging / "package.json"));
    EXPECT_EQ(copy->files[1].path, kUpdater);
  }
}

TEST(UpdatePackage, RefusesEveryUnexpectedEntryBeforeWritingAnything) {
  // The name after this text has forward slashes even where the archive used a backslash, so
  // `payload\Relief Lab.exe` is recognised as a second copy of the program. The mode 0120777 marks
  // an entry as a symbolic link, which is refused although its name is an expected one. Drive
  // letters, shares and single roots are judged by Windows rules although the test runs elsewhere.
  const std::string unsupported = "Update archive contains an unsupported entry: ";
  struct Case {
    std::string name;
    std::vector<ArchiveEntry> entries;
    std::string fault;
  } cases[] = {
      {"extra file at the root", plus(package(), {"notes.txt", "hi", {}}), unsupported + "notes.txt"},
      {"extra file in the payload", plus(package(), {"payload/readme.txt", "hi", {}}),
       unsupported + "payload/readme.txt"},
      {"folder entry", plus(package(), {"docs/", "", {}}), unsupported + "docs/"},
      {"package.json twice", plus(package(), {"package.json", "{}", {}}), unsupported + "package.json"},
      {"program twice", plus(package(), {"payload\\Relief Lab.exe", "MZ", {}}), unsupported + kProgram},
      {"symbolic link", with_program("/etc/passwd", 0120777), unsupported + kProgram},
      {"parent step", plus(package(), {"../x", "x", {}}), "Archive path contains traversal or a platform prefix"},
      {"inner parent step", plus(package(), {"payload/../../x", "x", {}}),
       "Archive path contains traversal or a platform prefix"},
      {"drive with root", plus(package(), {"C:/x", "x", {}}), "Archive path is empty or absolute"},
      {"drive with backslash root", plus(package(), {"C:\\x", "x", {}}), "Archive path is empty or absolute"},
      {"drive without root", plus(package(), {"C:x", "x", {}}), "Archive path contains traversal or a platform prefix"},
      {"root without drive", plus(package(), {"/x", "x", {}}), "Archive path contains traversal or a platform prefix"},
      {"network share", plus(package(), {"\\\\server\\share\\x", "x", {}}), "Archive path is empty or absolute"},
      {"verbatim prefix", plus(package(), {"\\\\?\\C:\\x", "x", {}}), "Archive path is empty or absolute"},
      {"missing package.json",
       {{kProgram, kProgramBytes, {}}, {kUpdater, kUpdaterBytes, {}}},
       "Update archive is missing package.json"},
  };
  for (const auto& c : cases) {
    Extraction extraction;
    auto extracted = extraction.run(c.entries);
    ASSERT_FALSE(extracted) << c.name;
    EXPECT_EQ(extracted.error(), c.fault) << c.name;
    // The bad entry mostly stands last, after three good ones, so an extraction that wrote as it
    // read would have left files here.
    EXPECT_TRUE(fs::is_empty(extraction.root)) << c.name;
  }
}

TEST(UpdatePackage, RefusesAPackageManifestThatDoesNotFit) {
  const std::vector<PackageFile> three = {{kProgram, kProgramBytes}, {kUpdater, kUpdaterBytes}, {"payload/x", "x"}};
  // Has the right number of files, so it gets past the count and fails on the missing updater.
  const std::vector<PackageFile> program_twice = {{kProgram, kProgramBytes}, {kProgram, kProgramBytes}};
  std::string empty_program = package_json_for(kVersion, kFiles);
  const std::string program_size = "\"size\":" + std::to_string(kProgramBytes.size());
  // The program's 26 bytes and the updater's 24 give different size texts, so the search finds the
  // program's entry.
  empty_program.replace(empty_program.find(program_size), program_size.size(), "\"size\":0");
  std::string short_digest = package_json_for(kVersion, kFiles);
  // `"sha256":"` is 10 characters long, so this removes the first digit of the program's digest
  // and leaves 63.
  short_digest.replace(short_digest.find("\"sha256\":\"") + 10, 1, "");
  std::string huge = package_json_for(kVersion, kFiles);
  // Goes in before the closing brace, so the document is well formed as a whole but has more than
  // 2097152 bytes. Read only up to 1 MiB it ends inside the padding and cannot be parsed.
  huge.insert(huge.size() - 1, ",\"pad\":\"" + std::string(2 << 20, 'p') + "\"");
  struct Case {
    std::string name;
    std::string manifest;
    std::string fault;  // the start of the failure
  } cases[] = {
      {"three files", package_json_for(kVersion, three), "Update package must contain exactly two payload files"},
      {"another version", package_json_for("1.0.0-beta.5", kFiles), "Update package identity is not accepted"},
      {"program named twice", package_json_for(kVersion, program_twice), "Update package is missing " + kUpdater},
      {"size 0", empty_program, "Invalid metadata for " + kProgram},
      {"short SHA-256", short_digest, "Invalid metadata for " + kProgram},
      {"2 MiB, cut at 1 MiB", huge, "Invalid package manifest: "},
      {"unknown key", package_json_for(kVersion, kFiles).insert(1, "\"signed\":true,"),
       "Invalid package manifest: unknown field `signed`"},
  };
  for (const auto& c : cases) {
    Extraction extraction;
    auto extracted = extraction.run(package(c.manifest));
    ASSERT_FALSE(extracted) << c.name;
    EXPECT_TRUE(extracted.error().starts_with(c.fault)) << c.name << ": " << extracted.error();
    // The manifest is judged before the staging folder is made, so a refusal at this stage leaves
    // nothing on disk.
    EXPECT_TRUE(fs::is_empty(extraction.root)) << c.name;
  }
}

// By now `package.json` has been accepted and written, so unlike in the tests above a failure
// leaves a staging folder behind.
TEST(UpdatePackage, TestsEachPayloadAgainstItsSizeAndDigest) {
  // The digest is made from 26 other characters, so the size agrees and only the hash can reveal
  // the difference.
  std::string wrong_digest =
      package_json_for(kVersion, {{kProgram, std::string(kProgramBytes.size(), 'x')}, {kUpdater, kUpdaterBytes}});
  // A deflate bomb: 64 MiB of zeros in a few kilobytes, for a file of 26 bytes.
  const std::string bomb(std::size_t{64} << 20, '\0');
  struct Case {
    std::string name;
    std::vector<ArchiveEntry> entries;
    std::string fault;
    // A payload that is too long leaves 27 bytes, one more than the stated 26: that one byte
    // proves the excess, and reading stops there. The 64 MiB entry therefore costs no more disk
    // than the one with a short tail. Entries named with backslashes pass the check of names but
    // are not found when the payload is looked up with a forward slash, so nothing of the program
    // is written.
    std::uintmax_t written;  // bytes of the program file left in the staging folder
  } cases[] = {
      {"longer than its size", with_program(kProgramBytes + "tail"), "Extracted payload size is invalid: " + kProgram,
       kProgramBytes.size() + 1},
      {"shorter than its size", with_program("MZ"), "Extracted payload size is invalid: " + kProgram, 2},
      {"deflate bomb", with_program(bomb), "Extracted payload size is invalid: " + kProgram, kProgramBytes.size() + 1},
      {"wrong SHA-256", package(wrong_digest), "Extracted payload verification failed: " + kProgram,
       kProgramBytes.size()},
      {"backslash names",
       {{"package.json", package_json_for(kVersion, kFiles), {}},
        {"payload\\Relief Lab.exe", kProgramBytes, {}},
        {"payload\\Relief Lab Updater.exe", kUpdaterBytes, {}}},
       "Missing " + kProgram,
       0},
  };
  for (const auto& c : cases) {
    Extraction extraction;
    auto extracted = extraction.run(c.entries);
    ASSERT_FALSE(extracted) << c.name;
    EXPECT_EQ(extracted.error(), c.fault) << c.name;
    const fs::path program = extraction.staging / kProgram;
    // A missing file counts as 0 bytes, because asking for the size of a file that does not exist
    // would throw.
    EXPECT_EQ(fs::exists(program) ? fs::file_size(program) : 0, c.written) << c.name;
    EXPECT_TRUE(fs::exists(extraction.staging / "package.json")) << c.name;  // nothing written is removed
    EXPECT_EQ(written_outside(extraction.root, extraction.staging), std::vector<std::string>{}) << c.name;
  }
}

TEST(UpdatePackage, NamesTheFileItCannotRead) {
  Extraction extraction;
  // No archive has been written yet, so this tests the failure to open the file, which differs
  // from the failure to read it as an archive below.
  auto missing = extract_update_package(extraction.archive, extraction.staging, kVersion);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Cannot open update package: No such file or directory");

  std::ofstream(extraction.archive) << "<html>not an archive</html>";
  auto not_zip = extract_update_package(extraction.archive, extraction.staging, kVersion);
  ASSERT_FALSE(not_zip);
  EXPECT_TRUE(not_zip.error().starts_with("Invalid update archive: ")) << not_zip.error();
  // Covers both attempts, since they share one staging path: neither got as far as creating it.
  EXPECT_TRUE(fs::is_empty(extraction.root));
}

}  // namespace
}  // namespace vrl::update

/*
 * Runs the summary cache against real folders and archives in a temporary directory and counts
 * profile scans to tell a hit from a miss. CacheFixture lays out a small profile and hands the
 * cache a scan port that can also change the profile right after a scan, plus a stream that
 * collects the warnings. The SummaryCache tests go through whole loads, the ProfileSignature tests
 * look at the stamps a signature is made of, and the CacheDocument tests check which stored texts
 * are accepted for a given fresh signature.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>

#include "platform/digest.h"
#include "platform/json_io.h"
#include "platform/shell/app_folders.h"
#include "platform/test_support/hostile_files.h"
#include "platform/test_support/test_support.h"
#include "platform/test_support/zip_fixture.h"
#include "profiles/cache/cache_document.h"
#include "profiles/cache/profile_signature.h"
#include "profiles/cache/source_profile_cache.h"
#include "profiles/profile_scan.h"
#include "profiles/runtime_identity.h"
#include "profiles/tests/summary_fixture.h"

namespace vrl::profiles {
namespace {

namespace fs = std::filesystem;
using vrl::testing::write_text;
using vrl::testing::write_zip;

// A profile, a cache folder under a private local folder, and ports that
// count scans and keep the warnings.
struct CacheFixture {
  // Declared first because the profile path below is derived from it, and so that it is destroyed
  // last.
  vrl::testing::TempDir temp;
  fs::path profile = temp.path() / "instances/X/.minecraft";
  fs::path cache_folder;
  std::ostringstream warnings;
  int scans = 0;
  // Called when a summary is built but not yet handed back, so a change made here falls between
  // the scan and whatever the cache does next. Left empty, it does nothing.
  std::function<void()> after_scan;

  // XDG_DATA_HOME has to be set before the local application folder is asked for, or the cache
  // files would land in the user's own data folder. The variable belongs to the whole process, so
  // each new fixture points it at its own temporary folder.
  CacheFixture() {
    ::setenv("XDG_DATA_HOME", (temp.path() / "data-home").c_str(), 1);
    cache_folder = *shell::local_application_folder() / std::string(kCacheFolderName);
    // The pack file lies in instances/X, one level above the profile folder, and still takes part
    // in the signature.
    write_text(temp.path() / "instances/X/mmc-pack.json",
               R"({"components":[{"uid":"net.minecraft","version":"1.21.1"}]})");
    write_zip(profile / "mods/a.jar", {{"data/m/worldgen/structure/s.json", "{}"}});
    write_zip(profile / "datapacks/d.zip", {{"data/d/worldgen/biome/b.json", R"({"effects":{"grass_color":5}})"}});
  }

  // The scan function captures this and the warnings pointer refers to a member, so the returned
  // ports must not outlive the fixture.
  SummaryCachePorts ports() {
    return SummaryCachePorts{[this](std::string_view path) {
                               // Counted before the hook runs, so after_scan sees 1 during the
                               // first scan, 2 during the second.
                               ++scans;
                               auto summary = build_source_profile_summary(path);
                               if (after_scan) after_scan();
                               return summary;
                             },
                             &warnings};
  }

  Result<NativeSourceProfileSummary> load(const std::string& path) {
    return load_cached_source_profile_summary(path, cache_folder, ports());
  }
  Result<NativeSourceProfileSummary> load() { return load(profile.string()); }

  // Works the expected name out from the canonical path instead of asking the cache for it.
  // fs::canonical throws for a missing path, so the profile must exist when this is called.
  fs::path cache_file() const { return cache_folder / (digest::md5_hex(fs::canonical(profile).string()) + ".json"); }
};

// The first load scans and publishes; the second must give an equal summary while the scan count
// stays at 1.
TEST(SummaryCache, FirstLoadWritesSecondHits) {
  CacheFixture f;
  EXPECT_EQ(f.cache_folder, f.temp.path() / "data-home/veyra.relief-lab/source-profile-summaries");
  auto first = f.load();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(f.scans, 1);
  ASSERT_TRUE(fs::is_regular_file(f.cache_file()));
  auto envelope = read_cache_document(vrl::testing::read_file(f.cache_file()));
  ASSERT_TRUE(envelope) << envelope.error();
  EXPECT_EQ(envelope->schema, kCacheSchema);
  EXPECT_EQ(envelope->summary, *first);
  // The pack file's stamp comes last, after the datapack and the mod. Its token is a hash of the
  // content, where other files get one built from their file system identity.
  EXPECT_EQ(*envelope->signature.files.back().change_token,
            "sha256:" + digest::sha256_hex(vrl::testing::read_file(f.temp.path() / "instances/X/mmc-pack.json")));

  auto second = f.load();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(f.scans, 1);  // no archive opened
  EXPECT_EQ(*second, *first);
  EXPECT_TRUE(f.warnings.str().empty());
  // No temporary file stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(f.cache_folder), fs::directory_iterator()), 1);
}

// Each case starts from a fresh fixture, makes one change and expects exactly one more scan. The
// config and resource pack cases work through the entry counts alone: each folder goes from 0
// entries to 1.
TEST(SummaryCache, ChangesThatMiss) {
  struct Case {
    const char* name;
    std::function<void(CacheFixture&)> change;
  };
  const std::vector<Case> cases = {
      {"touching a JAR",
       [](CacheFixture& f) {
         const fs::path jar = f.profile / "mods/a.jar";
         // Setting the time explicitly makes the change certain even when the test runs faster
         // than the file system's clock ticks.
         fs::last_write_time(jar, fs::last_write_time(jar) + std::chrono::seconds(1));
       }},
      {"rewriting mmc-pack.json with the same content",
       [](CacheFixture& f) {
         const fs::path pack = f.temp.path() / "instances/X/mmc-pack.json";
         std::string content = vrl::testing::read_file(pack);
         fs::last_write_time(pack, fs::last_write_time(pack) - std::chrono::seconds(5));
         // The same bytes give the same size and the same sha256 token, so the miss has to come
         // from the times in the stamp.
         write_text(pack, content);
       }},
      {"a JAR swapped for one of equal size and kept modification time",
       [](CacheFixture& f) {
         const fs::path jar = f.profile / "mods/a.jar";
         std::string content = vrl::testing::read_file(jar);
         // Flipping one bit keeps the length. It may damage the archive, and the load that follows
         // still has to succeed.
         content[content.size() / 2] ^= 1;
         const fs::path other = f.profile / "mods/a.jar.new";
         write_text(other, content);
         fs::last_write_time(other, fs::last_write_time(jar));
         // The rename puts another inode under the old path while size and modification time
         // agree, so those two alone would let the stale summary through.
         fs::rename(other, jar);
       }},
      {"a datapack added",
       [](CacheFixture& f) {
         // The upper-case extension also checks that archives are recognised whatever their letter
         // case.
         write_zip(f.profile / "datapacks/e.ZIP", {{"x", "y"}});
       }},
      {"a config subfolder added", [](CacheFixture& f) { fs::create_directories(f.profile / "config/sub"); }},
      {"a resource pack added", [](CacheFixture& f) { write_text(f.profile / "resourcepacks/r.zip", "x"); }},
  };
  for (const auto& test : cases) {
    CacheFixture f;
    ASSERT_TRUE(f.load());
    // This second load proves that the unchanged profile hits, so the miss after the change can be
    // blamed on the change.
    ASSERT_TRUE(f.load());
    ASSERT_EQ(f.scans, 1) << test.name;
    test.change(f);
    ASSERT_TRUE(f.load());
    EXPECT_EQ(f.scans, 2) << test.name;
    ASSERT_TRUE(f.load());
    EXPECT_EQ(f.scans, 2) << test.name << ": the new signature was cached";
  }
}

// A disabled JAR, a text file among the mods and a saved world are not part of the signature, so
// adding them must not cost a scan.
TEST(SummaryCache, ChangesThatKeepTheHit) {
  CacheFixture f;
  ASSERT_TRUE(f.load());
  write_text(f.profile / "mods/a.jar.disabled", "x");
  write_text(f.profile / "mods/readme.txt", "x");
  write_text(f.profile / "saves/world/level.dat", "x");
  ASSERT_TRUE(f.load());
  EXPECT_EQ(f.scans, 1);
}

TEST(SummaryCache, AChangeDuringTheScanRescans) {
  CacheFixture f;
  f.after_scan = [&] {
    // Limited to the first scan, so the profile holds still during the second and its result can
    // be cached.
    if (f.scans == 1) write_zip(f.profile / "mods/b.jar", {{"x", "y"}});
  };
  auto summary = f.load();
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(f.scans, 2);
  // Counts a.jar and b.jar: the answer is the second scan's, as the first one ran before b.jar
  // existed.
  EXPECT_EQ(summary->inventory.mods, 2u);
  EXPECT_TRUE(f.warnings.str().empty());
  ASSERT_TRUE(f.load());
  EXPECT_EQ(f.scans, 2);  // cached under the second signature
}

// The cache tries a second scan after a change but not a third. It then answers with the last
// summary and leaves the existing cache file untouched.
TEST(SummaryCache, TwoChangesWriteNothing) {
  CacheFixture f;
  ASSERT_TRUE(f.load());
  const std::string before = vrl::testing::read_file(f.cache_file());
  write_zip(f.profile / "mods/b.jar", {{"x", "y"}});  // a miss, then it keeps changing
  // Every scan adds another JAR. The scan counted as 2 adds c2.jar and the one counted as 3 adds
  // c3.jar, so the latter saw a, b and c2, which makes the 3 mods expected below.
  f.after_scan = [&] { write_zip(f.profile / ("mods/c" + std::to_string(f.scans) + ".jar"), {{"x", "y"}}); };
  auto summary = f.load();
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(f.scans, 3);
  EXPECT_EQ(summary->inventory.mods, 3u);  // the second scan's
  EXPECT_EQ(f.warnings.str(),
            "VRL source profile cache warning: profile changed twice while its summary was building; result was "
            "not cached.\n");
  // The older file stays byte for byte. It was written under a signature without b.jar, so it
  // cannot match the profile as it is now.
  EXPECT_EQ(vrl::testing::read_file(f.cache_file()), before);
}

TEST(SummaryCache, AnUnwritableFolderStillAnswers) {
  CacheFixture f;
  write_text(f.temp.path() / "blocker", "a file where the folder should be");
  // A folder below a regular file cannot be created whatever the user's rights are, so the failure
  // is also certain when the tests run as root.
  auto summary = load_cached_source_profile_summary(f.profile.string(), f.temp.path() / "blocker/cache", f.ports());
  ASSERT_TRUE(summary) << summary.error();
  // Only the start is compared, because the rest is the cause of the failure, which this test
  // leaves open.
  EXPECT_EQ(
      f.warnings.str().rfind("VRL source profile cache warning: Could not create source profile cache directory: ", 0),
      0u)
      << f.warnings.str();
  EXPECT_EQ(f.warnings.str().back(), '\n');
}

// The cache file is named after the resolved path, so the way the caller spells the profile path
// must not lead to a second scan or a second file.
TEST(SummaryCache, RelativeAndAbsolutePathsShareOneFile) {
  CacheFixture f;
  const fs::path previous = fs::current_path();
  fs::current_path(f.temp.path() / "instances");
  auto relative = f.load("X/.minecraft");
  // The working directory belongs to the process. It is restored before the first assertion, so a
  // failing one cannot leave later tests in a folder that the fixture is about to delete.
  fs::current_path(previous);
  ASSERT_TRUE(relative) << relative.error();
  auto absolute = f.load();
  ASSERT_TRUE(absolute) << absolute.error();
  EXPECT_EQ(f.scans, 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(f.cache_folder), fs::directory_iterator()), 1);
}

TEST(SummaryCache, MissingProfile) {
  CacheFixture f;
  const fs::path missing = f.temp.path() / "nowhere";
  auto summary = f.load(missing.string());
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error(), "Profile path does not exist: " + missing.string());
  // The error comes before anything is written: not even the cache folder is created for a profile
  // that does not exist.
  EXPECT_FALSE(fs::exists(f.cache_folder));
}

// A file with an older schema is a silent miss: it is scanned again and overwritten.
TEST(SummaryCache, RefusedFilesAreReplacedOnTheNextPublish) {
  CacheFixture f;
  ASSERT_TRUE(f.load());
  std::string text = vrl::testing::read_file(f.cache_file());
  const std::string v1 = text;
  // Both names have 8 characters, so only the version digit changes and the document stays
  // well-formed JSON.
  text.replace(text.find("cache.v2"), 8, "cache.v1");
  write_text(f.cache_file(), text);
  ASSERT_TRUE(f.load());
  EXPECT_EQ(f.scans, 2);
  // Publishing for an unchanged profile reproduces the first file exactly, so nothing that varies
  // from run to run may go into the document.
  EXPECT_EQ(vrl::testing::read_file(f.cache_file()), v1);
}

// Gives the cause expected in the warning for each kind of file. With a cap of 268435456, a file
// one byte larger reads "268435457 bytes, more than the 268435456 allowed".
std::string refusal_cause(vrl::testing::HostileFile kind, std::uint64_t sparse_bytes, std::uint64_t cap) {
  switch (kind) {
    case vrl::testing::HostileFile::link_to_dev_zero:
    case vrl::testing::HostileFile::fifo_without_writer:
      return "not a regular file";
    case vrl::testing::HostileFile::sparse_over_cap:
      // The size the file system reports: refused before a byte was read.
      return std::to_string(sparse_bytes) + " bytes, more than the " + std::to_string(cap) + " allowed";
  }
  return {};
}

// Each load returns (on the test's own thread: a read waiting on the FIFO
// would never come back), scans the profile once and says why the file was
// not used. A FIFO or an oversized file is replaced with a real cache file;
// a link is refused by name and left as it is, its target untouched.
TEST(SummaryCache, AHostileCacheFileIsRefusedAtOnceAndReplaced) {
  for (auto kind : vrl::testing::kHostileFiles) {
    CacheFixture f;
    // The file is planted before the first load, which would otherwise be what creates this
    // folder.
    fs::create_directories(f.cache_folder);
    // One byte over the cap is the smallest size that must be refused.
    const std::uint64_t sparse_bytes = kMaxCacheFileBytes + 1;
    vrl::testing::plant_hostile_file(f.cache_file(), kind, sparse_bytes);
    const std::string name = vrl::testing::hostile_file_name(kind);
    const bool is_link = kind == vrl::testing::HostileFile::link_to_dev_zero;
    auto summary = f.load();
    ASSERT_TRUE(summary) << name << ": " << summary.error();
    EXPECT_EQ(f.scans, 1) << name;
    const std::string prefix = "VRL source profile cache warning: ";
    std::string expected =
        prefix + f.cache_file().string() + ": " + refusal_cause(kind, sparse_bytes, kMaxCacheFileBytes) + "\n";
    // A link costs two warnings, one when it is read and one when the new summary is about to be
    // published over it.
    if (is_link) {
      expected += prefix + "Could not publish source profile cache: refusing to write through the symbolic link " +
                  f.cache_file().string() + "\n";
    }
    EXPECT_EQ(f.warnings.str(), expected) << name;
    if (is_link) {
      EXPECT_TRUE(fs::is_symlink(f.cache_file())) << name;
      EXPECT_EQ(fs::read_symlink(f.cache_file()), "/dev/zero") << name;
      // Nothing was published here, and reading the link's target as a cache document would never
      // reach an end.
      continue;
    }
    // symlink_status does not follow links, so this demands a regular file at the path itself.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(f.cache_file()))) << name;
    EXPECT_TRUE(read_cache_document(vrl::testing::read_file(f.cache_file()))) << name;
  }
}

// A pack file is hashed for the signature only within its cap: a FIFO, a
// device or a file over the cap gets no change token and is never read.
TEST(ProfileSignature, AHostilePackFileIsNotHashed) {
  for (auto kind : vrl::testing::kHostileFiles) {
    vrl::testing::TempDir temp;
    const fs::path pack = temp.path() / "mmc-pack.json";
    vrl::testing::plant_hostile_file(pack, kind, kMaxMmcPackBytes + 1);
    auto stamp = stamp_profile_file("runtime", pack);
    // The stamp itself still succeeds; only its change token is missing, so such a file does not
    // make the whole signature fail.
    ASSERT_TRUE(stamp) << vrl::testing::hostile_file_name(kind);
    EXPECT_EQ(stamp->change_token, std::nullopt) << vrl::testing::hostile_file_name(kind);
  }
  // One byte less is within the cap and hashed.
  vrl::testing::TempDir temp;
  const fs::path pack = temp.path() / "mmc-pack.json";
  // A sparse file reads as zero bytes, which is why the expected hash is taken over a string of
  // that many NULs.
  vrl::testing::plant_hostile_file(pack, vrl::testing::HostileFile::sparse_over_cap, kMaxMmcPackBytes);
  EXPECT_EQ(stamp_profile_file("runtime", pack)->change_token,
            "sha256:" + digest::sha256_hex(std::string(kMaxMmcPackBytes, '\0')));
}

// The folder given as the profile is itself called Mods, with its JARs directly inside and the
// datapacks, resourcepacks and config folders below it.
TEST(ProfileSignature, FoldersStampsAndOrder) {
  vrl::testing::TempDir temp;
  const fs::path mods = temp.path() / "pack/Mods";
  write_text(mods / "b.JAR", "b");
  write_text(mods / "a.jar", "a");
  write_text(mods / "c.jar.disabled", "c");
  write_text(mods / "datapacks/d.zip", "d");
  // A folder with an archive's name is not counted as a resource pack, so the count below is 1.
  // The config count does include folders: the file x and the folder sub make 2.
  fs::create_directories(mods / "resourcepacks/folder.zip");
  write_text(mods / "resourcepacks/r.zip", "r");
  write_text(mods / "config/x", "x");
  fs::create_directories(mods / "config/sub");
  auto signature = build_profile_signature(mods);
  ASSERT_TRUE(signature) << signature.error();
  EXPECT_EQ(signature->resolved_path, fs::canonical(mods).string());
  EXPECT_EQ(signature->source_kind, "directory");
  std::vector<std::string> stamped;
  for (const auto& stamp : signature->files)
    stamped.push_back(stamp.role + " " + fs::path(stamp.path).filename().string());
  // Stamps are ordered by role and then by path, not by the order of creation: b.JAR was written
  // first and comes last.
  EXPECT_EQ(stamped, (std::vector<std::string>{"datapack d.zip", "mod a.jar", "mod b.JAR"}));
  EXPECT_EQ(signature->collections, (std::vector<ProfileCollectionStamp>{{"config", 2}, {"resourcepack", 1}}));

  const ProfileFileStamp& a = signature->files[1];
  struct stat info {};
  ASSERT_EQ(::stat((mods / "a.jar").c_str(), &info), 0);
  EXPECT_EQ(a.size, 1u);
  // Whole seconds are scaled to nanoseconds before the remainder is added: 5 s and 7 ns give
  // 5000000007.
  EXPECT_EQ(a.modified_nanos, static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1'000'000'000u + info.st_mtim.tv_nsec);
  const std::string token_start = "linux:" + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" +
                                  std::to_string(a.created_nanos) + ":";
  // Compares the token up to the creation time: device, inode and creation time, separated by
  // colons. What follows the last colon is left open.
  EXPECT_EQ(a.change_token->rfind(token_start, 0), 0u) << *a.change_token;

  fs::create_directories(temp.path() / "bare");
  auto bare = build_profile_signature(temp.path() / "bare");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->files.empty());
  // Both collections are listed with a count of 0 even when their folders are missing, so a folder
  // that is created empty does not change the signature.
  EXPECT_EQ(bare->collections, (std::vector<ProfileCollectionStamp>{{"config", 0}, {"resourcepack", 0}}));

  // A single file as the profile gives one stamp with the role "source" and no collections at all.
  auto file = build_profile_signature(mods / "a.jar");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->source_kind, "file");
  ASSERT_EQ(file->files.size(), 1u);
  EXPECT_EQ(file->files[0].role, "source");
  EXPECT_TRUE(file->collections.empty());
}

// Reading and accepting a cache file, against the fresh signature it was
// written with.
TEST(CacheDocument, Refusals) {
  // These paths and numbers need no files on disk: the document functions only compare the values
  // they are given.
  const ProfileSignature fresh{"/packs/Pack",
                               "directory",
                               {{"datapack", "/packs/Pack/datapacks/d.zip", 4, 10, 5, "linux:1:2:5:10"},
                                {"mod", "/packs/Pack/mods/a.jar", 3, 10, 0, "linux:1:3:0:10"},
                                {"runtime", "/packs/mmc-pack.json", 20, 11, 0, "sha256:00"}},
                               {{"config", 2}, {"resourcepack", 0}}};
  const std::string written = write_cache_document(fresh, testing::fixture_summary());
  // Parses the written text anew on each call, so a case differs from the accepted document by its
  // own change alone.
  auto changed = [&](std::function<void(json::Json&)> change) {
    json::Json document = json::Json::parse(written);
    change(document);
    return document.dump();
  };
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  // Unknown keys and a different schema inside the summary are let through; a missing summary
  // field, a wrong type or a signature that differs in value or order is not.
  const std::vector<Case> cases = {
      {"as written", written, true},
      {"followed by a line break", written + "\n", true},
      {"followed by a second value", written + "{}", false},
      {"followed by a character", written + " x", false},
      {"an earlier schema",
       changed([](json::Json& d) { d["schema"] = "veyra-relief-lab-next.source-profile-summary-cache.v1"; }), false},
      {"the summary's schema",
       changed([](json::Json& d) { d["schema"] = "veyra-relief-lab-next.source-profile-summary.v1"; }), false},
      {"a token null instead of text",
       changed([](json::Json& d) { d["signature"]["files"][0]["changeToken"] = nullptr; }), false},
      {"stamps in another order",
       changed([](json::Json& d) { std::swap(d["signature"]["files"][0], d["signature"]["files"][1]); }), false},
      {"extra keys in envelope, signature and stamp", changed([](json::Json& d) {
         d["x"] = 1;
         d["signature"]["y"] = "z";
         d["signature"]["files"][0]["z"] = json::Json::array();
       }),
       true},
      {"a negative size", changed([](json::Json& d) { d["signature"]["files"][0]["size"] = -4; }), false},
      {"a fractional size", changed([](json::Json& d) { d["signature"]["files"][0]["size"] = 4.5; }), false},
      {"a summary without biomeColorModes", changed([](json::Json& d) { d["summary"].erase("biomeColorModes"); }),
       false},
      {"a summary of another schema", changed([](json::Json& d) { d["summary"]["schema"] = "old"; }), true},
      {"another resolved path", changed([](json::Json& d) { d["signature"]["resolvedPath"] = "/packs/pack"; }), false},
      {"another collection count", changed([](json::Json& d) { d["signature"]["collections"][0]["entries"] = 3; }),
       false},
      {"a missing token reads as null", changed([](json::Json& d) { d["signature"]["files"][0].erase("changeToken"); }),
       false},
      {"not UTF-8 JSON", "{\"schema\":\"\xff\"}", false},
      {"empty", "", false},
  };
  for (const auto& test : cases) {
    auto envelope = read_cache_document(test.text);
    // Stays empty when the text cannot be read, so a refusal while reading and one while comparing
    // count the same.
    std::optional<NativeSourceProfileSummary> accepted;
    if (envelope) accepted = accept_cache_document(std::move(*envelope), fresh);
    EXPECT_EQ(accepted.has_value(), test.accepted) << test.name << (envelope ? "" : ": " + envelope.error());
  }
  // Two absent tokens are equal.
  ProfileSignature without = fresh;
  // Compare the null token case above, where only one side lacks the token and the document is
  // refused.
  without.files[0].change_token.reset();
  auto envelope = read_cache_document(write_cache_document(without, testing::fixture_summary()));
  ASSERT_TRUE(envelope);
  EXPECT_TRUE(accept_cache_document(std::move(*envelope), without).has_value());
}

TEST(CacheDocument, FileNameIsTheMd5OfTheResolvedPath) {
  EXPECT_EQ(source_profile_cache_path("/cache", "/packs/Pack"),
            fs::path("/cache") / (digest::md5_hex("/packs/Pack") + ".json"));
}

}  // namespace
}  // namespace vrl::profiles

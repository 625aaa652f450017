/*
 * Checks how the settings document is loaded from and saved to its folder, mostly by putting files
 * there directly and comparing bytes, names and modes afterwards. A load answers loaded, missing
 * or recovered, and a recovered file is moved aside under a name that tells the reason. A save
 * validates first, then goes through a temporary file and a backup before it replaces the settings
 * file. The later tests break that sequence with planted links, simulated crashes, a full disk and
 * real kills, and expect a whole document to remain. Several of them save twice beforehand, since
 * a backup exists only from the second save on.
 */
#include "app/settings_store.h"

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "contract/command_types_json.h"
#include "platform/shell/durable_write.h"
#include "platform/test_support/durable_interruption.h"
#include "platform/test_support/test_support.h"

namespace vrl::app {
namespace {

namespace fs = std::filesystem;
using vrl::testing::read_file;
using vrl::testing::TempDir;

// Writes past the store, with no validation, temporary file or backup, so a test can plant any
// content. The folder must already exist.
void write_raw(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Finds the files a load has moved away for one reason, named like vrl-settings.corrupt-123.json.
// The 5 is the length of ".json": with the prefix and that ending cut off, only digits may remain,
// here "123". The number differs from run to run, so tests cannot name the file in full.
std::vector<fs::path> moved_aside(const fs::path& folder, std::string_view reason) {
  std::vector<fs::path> found;
  std::string prefix = "vrl-settings." + std::string(reason) + "-";
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(".json") &&
        name.substr(prefix.size(), name.size() - prefix.size() - 5).find_first_not_of("0123456789") ==
            std::string::npos) {
      found.push_back(entry.path());
    }
  }
  return found;
}

// Wraps a payload in the schema and version that validation asks for, so a test needs to spell out
// only the settings.
json::SortedJson document(json::SortedJson settings) {
  return json::SortedJson{{"schema", "veyra-vrl-settings"}, {"version", 1}, {"settings", std::move(settings)}};
}

TEST(SettingsStore, LoadStatusOfEachKindOfFile) {
  // The two recovered states differ in what is wrong. Text that does not parse, or a right schema
  // and version with a bad payload, is corrupt; JSON with another schema or version is
  // unsupported. The version must be the integer 1, so 1.0 and "1" are both unsupported, and so is
  // a top-level array, which has no schema member to match.
  struct Case {
    const char* what;
    std::optional<std::string> file;  // nothing: no file
    const char* status;
  } cases[] = {
      {"no file", std::nullopt, "missing"},
      {"empty settings", R"({"schema":"veyra-vrl-settings","version":1,"settings":{}})", "loaded"},
      {"not JSON", "{not json", "recovered_corrupt"},
      {"byte-order mark", "\xEF\xBB\xBF{\"schema\":\"veyra-vrl-settings\",\"version\":1,\"settings\":{}}",
       "recovered_corrupt"},
      {"settings is an array", R"({"schema":"veyra-vrl-settings","version":1,"settings":[]})", "recovered_corrupt"},
      {"settings missing", R"({"schema":"veyra-vrl-settings","version":1})", "recovered_corrupt"},
      {"version 1.0", R"({"schema":"veyra-vrl-settings","version":1.0,"settings":{}})", "recovered_unsupported"},
      {"version as text", R"({"schema":"veyra-vrl-settings","version":"1","settings":{}})", "recovered_unsupported"},
      {"version 2", R"({"schema":"veyra-vrl-settings","version":2,"settings":{}})", "recovered_unsupported"},
      {"other schema", R"({"schema":"veyra-vrl-settings.v2","version":1,"settings":{}})", "recovered_unsupported"},
      {"top-level array", R"([{"schema":"veyra-vrl-settings","version":1,"settings":{}}])", "recovered_unsupported"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    fs::path path = dir.path() / "vrl-settings.json";
    if (c.file) write_raw(path, *c.file);
    auto loaded = read_settings_document(dir.path());
    // Recovery is not an error: even a corrupt file gives a value, with the problem told by its
    // status. Only a failed read gives an error.
    ASSERT_TRUE(loaded) << c.what << ": " << loaded.error();
    EXPECT_EQ(contract::enum_text(loaded->status), c.status) << c.what;
    EXPECT_EQ(loaded->path, path) << c.what;
    std::string status = c.status;
    json::Json reply = contract::record_json(*loaded);
    // The ten characters are the opening brace, the quoted key and the colon, which shows that the
    // status is written first.
    EXPECT_EQ(json::dump_compact(reply).substr(0, 10), "{\"status\":") << c.what;
    if (status == "loaded") {
      EXPECT_EQ(*loaded->document, json::SortedJson::parse(*c.file)) << c.what;
      EXPECT_FALSE(loaded->diagnostic_path);
      EXPECT_TRUE(fs::exists(path));
    } else if (status == "missing") {
      EXPECT_TRUE(reply["document"].is_null() && reply["diagnosticPath"].is_null());
      EXPECT_TRUE(fs::is_empty(dir.path())) << "nothing is created";
    } else {
      // The status and the file name share the reason: "recovered_corrupt" leaves "corrupt", which
      // is looked for in the moved file's name.
      std::string reason = status.substr(std::string("recovered_").size());
      auto aside = moved_aside(dir.path(), reason);
      ASSERT_EQ(aside.size(), 1u) << c.what;
      EXPECT_EQ(loaded->diagnostic_path, aside[0]) << c.what;
      EXPECT_EQ(reply["diagnosticPath"], aside[0].string());
      EXPECT_TRUE(reply["document"].is_null());
      EXPECT_EQ(read_file(aside[0]), *c.file) << "moved, not rewritten";
      // The settings name is free again, so a later load finds no file there and the next save
      // starts fresh.
      EXPECT_FALSE(fs::exists(path)) << c.what;
    }
  }
}

// The load reply's bytes: members in their order, the document with its keys
// sorted, an absent document or path as null.
TEST(SettingsStore, TheLoadReplyIsWrittenInItsOrder) {
  struct Case {
    const char* what;
    std::optional<std::string> file;
    std::string reply;  // {path} the settings file
  } cases[] = {
      {"missing", std::nullopt, R"({"status":"missing","document":null,"path":"{path}","diagnosticPath":null})"},
      {"loaded", R"({"version":1,"settings":{"b":2,"a":1},"schema":"veyra-vrl-settings"})",
       R"({"status":"loaded","document":{"schema":"veyra-vrl-settings","settings":{"a":1,"b":2},"version":1},)"
       R"("path":"{path}","diagnosticPath":null})"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path path = dir.path() / "vrl-settings.json";
    if (c.file) write_raw(path, *c.file);
    auto loaded = read_settings_document(dir.path());
    ASSERT_TRUE(loaded) << c.what << ": " << loaded.error();
    std::string expected = c.reply;
    // The temporary folder is known only at run time, so the path is put in here; 6 is the length
    // of "{path}".
    expected.replace(expected.find("{path}"), 6, path.string());
    EXPECT_EQ(json::dump_compact(contract::record_json(*loaded)), expected) << c.what;
  }
}

TEST(SettingsStore, UnreadableBytesAnswerTheReadErrorAndStayInPlace) {
  TempDir dir;
  fs::path path = dir.path() / "vrl-settings.json";
  // The byte C3 opens a two-byte UTF-8 sequence and needs a second byte from 80 to BF. 28 is a
  // plain "(", so the text is not valid UTF-8 although its JSON structure is whole.
  const std::string bytes = "{\"schema\":\"veyra-vrl-settings\",\"version\":1,\"settings\":{\"a\":\"\xC3\x28\"}}";
  write_raw(path, bytes);
  auto loaded = read_settings_document(dir.path());
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "Could not read VRL settings " + path.string() + ": stream did not contain valid UTF-8");
  EXPECT_EQ(read_file(path), bytes);
  // One entry in the folder means that no copy was set aside either. This differs from a corrupt
  // document, which is moved.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(SettingsStore, SaveWritesSortedPrettyJsonAndKeepsThePreviousVersion) {
  TempDir dir;
  // Neither of the two lower folders exists, so the first save has to create both.
  fs::path folder = dir.path() / "not-yet" / "veyra.relief-lab";
  // The keys come unsorted and with an extra top-level member, zeta. The text below shows them
  // sorted at each level, and the extra member kept.
  auto first = json::SortedJson::parse(
      R"({"version":1,"zeta":true,"settings":{"map":{"seed":"0","dimension":"minecraft:overworld"}},"schema":"veyra-vrl-settings"})");
  auto saved = write_settings_document(folder, first);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->path, folder / "vrl-settings.json");
  // There was no earlier file to keep, so no backup is made and the reply says null.
  EXPECT_FALSE(saved->backup_path);
  EXPECT_EQ(json::dump_compact(contract::record_json(*saved)),
            "{\"path\":\"" + (folder / "vrl-settings.json").string() + "\",\"backupPath\":null}");
  const std::string first_text =
      "{\n"
      "  \"schema\": \"veyra-vrl-settings\",\n"
      "  \"settings\": {\n"
      "    \"map\": {\n"
      "      \"dimension\": \"minecraft:overworld\",\n"
      "      \"seed\": \"0\"\n"
      "    }\n"
      "  },\n"
      "  \"version\": 1,\n"
      "  \"zeta\": true\n"
      "}\n";
  EXPECT_EQ(read_file(saved->path), first_text);

  auto second = document({{"scale", 0.5}});
  auto again = write_settings_document(folder, second);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->backup_path, folder / "vrl-settings.json.bak");
  // The backup is the previous file byte for byte, not the old document written out anew.
  EXPECT_EQ(read_file(folder / "vrl-settings.json.bak"), first_text);
  EXPECT_FALSE(fs::exists(folder / "vrl-settings.json.tmp"));
  auto loaded = read_settings_document(folder);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->status, NativeVrlSettingsLoadStatus::loaded);
  EXPECT_EQ(*loaded->document, second);
}

TEST(SettingsStore, AnInvalidDocumentIsRefusedAndNoFileChanges) {
  TempDir dir;
  // A valid save comes first, so there is a file that a refused save could harm. As it is the only
  // save that succeeds, no backup may exist at the end.
  ASSERT_TRUE(write_settings_document(dir.path(), document(json::SortedJson::object())));
  const std::string before = read_file(dir.path() / "vrl-settings.json");
  struct Case {
    json::SortedJson doc;
    const char* error;
  } cases[] = {
      {json::SortedJson::array(), "VRL settings document must be a JSON object."},
      {json::SortedJson{{"version", 1}, {"settings", json::SortedJson::object()}},
       "VRL settings schema must be veyra-vrl-settings."},
      {json::SortedJson{{"schema", "veyra-vrl-settings"}, {"version", 1.0}, {"settings", json::SortedJson::object()}},
       "VRL settings version must be 1."},
      {json::SortedJson{{"schema", "veyra-vrl-settings"}, {"version", -1}, {"settings", json::SortedJson::object()}},
       "VRL settings version must be 1."},
      {json::SortedJson{{"schema", "veyra-vrl-settings"}, {"version", 1}, {"settings", "x"}},
       "VRL settings payload must be an object."},
  };
  // A version of 1.0 or -1 is refused just like a wrong type: only the integer 1 passes. Each
  // document fails at one point, so the message shows which check refused it.
  for (const auto& c : cases) {
    auto saved = write_settings_document(dir.path(), c.doc);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), c.error);
  }
  // The refusal comes before the disk is touched: the file keeps its bytes, and neither a backup
  // nor a temporary file appears.
  EXPECT_EQ(read_file(dir.path() / "vrl-settings.json"), before);
  EXPECT_FALSE(fs::exists(dir.path() / "vrl-settings.json.bak"));
  EXPECT_FALSE(fs::exists(dir.path() / "vrl-settings.json.tmp"));
}

TEST(SettingsStore, AFolderInTheFilesPlaceIsMissingAndCannotBeSavedOver) {
  TempDir dir;
  // The inner folder keeps the directory from being empty. A file cannot be renamed over a
  // directory in any case, so the save must fail at its last step.
  fs::create_directories(dir.path() / "vrl-settings.json" / "inside");
  auto loaded = read_settings_document(dir.path());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->status, NativeVrlSettingsLoadStatus::missing);
  auto saved = write_settings_document(dir.path(), document(json::SortedJson::object()));
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("Could not atomically replace VRL settings: ")) << saved.error();
  // The message must be longer than its fixed beginning, so a reason has to follow it.
  EXPECT_GT(saved.error().size(), std::string("Could not atomically replace VRL settings: ").size());
}

// A settings folder with a link planted at any name a save uses: the file it
// points at keeps its bytes; a link at the settings file itself is refused
// by its path.
TEST(SettingsStore, ALinkAtAnyNameOfASaveIsNeverWrittenThrough) {
  // These are the names a save works with beside the settings file: its temporary file, the backup
  // and the backup's temporary file. The empty suffix stands for the settings file itself.
  for (const char* suffix : {".tmp", ".bak", ".bak.tmp", ""}) {
    TempDir dir;
    const fs::path path = dir.path() / "vrl-settings.json";
    const fs::path outside = dir.path() / "outside.txt";
    write_raw(outside, "outside");
    // An earlier save gives the next one something to back up, so the backup names come into use.
    // With the empty suffix there must be no file yet, or creating the link would fail.
    if (*suffix != '\0') {
      ASSERT_TRUE(write_settings_document(dir.path(), document({{"n", 1}})));
    }
    // The suffix is added to the text of the path. The / operator would make it a name inside the
    // settings file.
    const fs::path link(path.native() + suffix);
    fs::create_symlink(outside, link);
    auto saved = write_settings_document(dir.path(), document({{"n", 2}}));
    EXPECT_EQ(read_file(outside), "outside") << suffix;
    if (link == path) {
      ASSERT_FALSE(saved);
      EXPECT_EQ(
          saved.error(),
          "Could not atomically replace VRL settings: refusing to write through the symbolic link " + path.string());
      EXPECT_TRUE(fs::is_symlink(path));
    } else {
      ASSERT_TRUE(saved) << suffix << ": " << saved.error();
      EXPECT_EQ(*read_settings_document(dir.path())->document, document({{"n", 2}})) << suffix;
      // The backup must now be a file of its own: a link planted there is replaced, not followed.
      EXPECT_FALSE(fs::is_symlink(path.native() + ".bak")) << suffix;
    }
  }
}

// A crash between any two steps of a save: the next start loads either the
// old or the new document, never nothing and never a mixture.
TEST(SettingsStore, ACrashDuringASaveLosesNeitherVersion) {
  using shell::DurablePoint;
  // Both points lie before the new file takes the settings name, so the old document is the one
  // loaded after either.
  struct Case {
    DurablePoint point;
    bool new_version_loaded;
  } cases[] = {
      {DurablePoint::temp_written, false},
      {DurablePoint::backup_made, false},
  };
  auto old_doc = document({{"generation", "old"}});
  auto new_doc = document({{"generation", "new"}});
  for (const auto& c : cases) {
    TempDir dir;
    ASSERT_TRUE(write_settings_document(dir.path(), old_doc));
    {
      // The save stops at the point for which this returns true. The inner block ends the
      // interruption, so the load and the save after it run undisturbed.
      shell::ScopedDurableInterruption crash([&](DurablePoint at) { return at == c.point; });
      EXPECT_FALSE(write_settings_document(dir.path(), new_doc));
    }
    auto loaded = read_settings_document(dir.path());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->status, NativeVrlSettingsLoadStatus::loaded);
    EXPECT_EQ(*loaded->document, c.new_version_loaded ? new_doc : old_doc);
    // The next save simply truncates the leftover temporary file.
    ASSERT_TRUE(write_settings_document(dir.path(), new_doc));
    EXPECT_EQ(*read_settings_document(dir.path())->document, new_doc);
  }
  // A temporary file torn by a crash mid-write is never read.
  TempDir torn;
  ASSERT_TRUE(write_settings_document(torn.path(), old_doc));
  write_raw(torn.path() / "vrl-settings.json.tmp", "{\"schema\":\"veyra-vrl-set");
  EXPECT_EQ(*read_settings_document(torn.path())->document, old_doc);
}

// Gives the nine permission bits without the file type. A file that cannot be examined gives 0,
// which no expectation here accepts.
unsigned permissions_of(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

// A whole, valid settings document, whatever generation it holds.
bool holds_a_valid_document(const fs::path& path) {
  // Goes round read_settings_document, which looks only at the settings file's own name, so that
  // the backup can be checked by the same rules.
  auto parsed = json::parse_sorted(read_file(path));
  return parsed && validate_settings_document(*parsed).has_value();
}

std::vector<std::string> file_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // A directory is listed in no particular order, so the names are sorted before they are compared
  // with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SettingsStore, TheSettingsFilesAreReadableByTheUserAlone) {
  TempDir dir;
  // With this mask an ordinary new file would get mode 0644, so the 0600 expected below must come
  // from the store itself. The mask belongs to the whole process and is put back for the tests
  // that follow.
  const mode_t previous = ::umask(022);
  ASSERT_TRUE(write_settings_document(dir.path(), document({{"n", 1}})));
  // A leftover temporary file of a looser mode does not pass its mode on.
  write_raw(dir.path() / "vrl-settings.json.tmp", "x");
  fs::permissions(dir.path() / "vrl-settings.json.tmp", fs::perms::all);
  ASSERT_TRUE(write_settings_document(dir.path(), document({{"n", 2}})));
  ::umask(previous);
  EXPECT_EQ(permissions_of(dir.path() / "vrl-settings.json"), 0600u);
  EXPECT_EQ(permissions_of(dir.path() / "vrl-settings.json.bak"), 0600u);
}

// Room for a few small files only: a 256 KiB tmpfs where the test may mount
// one; elsewhere a limit on the size of a file, which makes a write fail
// alike (EFBIG instead of ENOSPC).
class SmallDisk {
 public:
  // Mounting needs privileges that a test often lacks, so a failure here only selects the other
  // method. The mount hides what the folder held before, so it has to happen before the first file
  // is written.
  explicit SmallDisk(const fs::path& at) : at_(at) {
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=256k,mode=0700") == 0;
  }
  ~SmallDisk() {
    // MNT_DETACH takes the mount out of the tree even if something still uses it. The test
    // declares the disk after its folder, so this runs before the folder is removed.
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  // While `work` runs, the disk is full past its room.
  template <class Work>
  auto while_full(Work work) {
    // On the small tmpfs the mount itself is the limit, so the work needs no further setting.
    if (mounted_) return work();
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with EFBIG, which the store can report.
    auto previous_handler = ::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit goes down, to 100 KiB. The hard limit stays, because a process without
    // privileges could not raise it again afterwards.
    rlimit limited{100 * 1024, previous.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limited);
    auto result = work();
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::signal(SIGXFSZ, previous_handler);
    return result;
  }

 private:
  fs::path at_;
  bool mounted_ = false;
};

TEST(SettingsStore, AFullDiskLeavesTheFileAndItsBackupWholeAndNoTemporaryFile) {
  // The sizes fit both methods. 300 KiB exceeds the 256 KiB disk as well as the 100 KiB file
  // limit. The 150 KiB document fits on the disk once, but a second copy needs 300 KiB, and under
  // the file limit that copy alone is too large.
  const auto small = document({{"size", "small"}});
  const auto big = document({{"size", std::string(150 * 1024, 'b')}});
  const auto huge = document({{"size", std::string(300 * 1024, 'h')}});
  struct Case {
    const char* what;
    // Saved in this order, `before` ends up in the backup and `current` in the settings file, and
    // `next` is the save that must fail.
    json::SortedJson before, current, next;
    std::string failing_step;
  } cases[] = {
      {"the new version does not fit", small, small, huge, "Could not flush VRL settings temp file: "},
      {"the backup copy does not fit", small, big, small, "Could not preserve VRL settings backup: "},
  };
  for (const auto& c : cases) {
    TempDir dir;
    SmallDisk disk(dir.path());
    ASSERT_TRUE(write_settings_document(dir.path(), c.before)) << c.what;
    ASSERT_TRUE(write_settings_document(dir.path(), c.current)) << c.what;
    // Only this save runs under the limit. The two before it must succeed, and the 150 KiB
    // document would not pass the 100 KiB limit.
    auto saved = disk.while_full([&] { return write_settings_document(dir.path(), c.next); });
    ASSERT_FALSE(saved) << c.what;
    EXPECT_TRUE(saved.error().starts_with(c.failing_step)) << c.what << ": " << saved.error();
    EXPECT_EQ(*read_settings_document(dir.path())->document, c.current) << c.what;
    // The old backup outlives a failed copy, so the backup may not be overwritten in place: it has
    // to change only once the new copy is whole.
    EXPECT_EQ(json::parse_sorted(read_file(dir.path() / "vrl-settings.json.bak")).value(), c.before) << c.what;
    EXPECT_EQ(file_names(dir.path()), (std::vector<std::string>{"vrl-settings.json", "vrl-settings.json.bak"}))
        << c.what;
  }
}

TEST(SettingsStore, KilledAtAnyMomentOfASaveLeavesAValidFileAndAValidBackup) {
  TempDir dir;
  // Large enough that a copy takes a while, so kills land inside the writes.
  std::vector<json::SortedJson> generations;
  // The padding is 512 KiB of 'a' in one generation and of 'b' in the other, so the two differ
  // throughout.
  for (int g = 0; g < 2; ++g) {
    generations.push_back(document({{"generation", g}, {"padding", std::string(512 * 1024, 'a' + g)}}));
  }
  ASSERT_TRUE(write_settings_document(dir.path(), generations[0]));
  // The second save creates the backup. Without it, a kill before the child's first save was
  // through would leave none to check.
  ASSERT_TRUE(write_settings_document(dir.path(), generations[1]));
  // A fixed seed repeats the same row of delays, from 0 to 30 milliseconds, on each run of the
  // test.
  std::mt19937 random(18);
  std::uniform_int_distribution<int> moment_us(0, 30'000);
  for (int run = 0; run < 50; ++run) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The loop has no end, so the child cannot return into the test framework and run the
      // remaining tests a second time; only the kill ends it. The document alternates, so each
      // save replaces a different one.
      for (int i = 0;; ++i) (void)write_settings_document(dir.path(), generations[i % 2]);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(moment_us(random)));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The child has been waited for by now, so nobody writes while the files are read. Which
    // generation is found depends on the moment of the kill; it only has to be whole.
    auto loaded = read_settings_document(dir.path());
    ASSERT_TRUE(loaded) << "run " << run;
    ASSERT_EQ(loaded->status, NativeVrlSettingsLoadStatus::loaded) << "run " << run;
    ASSERT_TRUE(holds_a_valid_document(dir.path() / "vrl-settings.json.bak")) << "run " << run;
  }
}

}  // namespace
}  // namespace vrl::app

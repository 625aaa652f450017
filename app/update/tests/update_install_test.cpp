// The installation against a signed loopback channel: each edge of the
// download and verification as a case, the hand-off with a recording
// stand-in for the updater bootstrap, and what reaches the disk before the
// bootstrap starts.
#include "app/update/update_install.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/update/tests/update_release_fixture.h"
#include "app/update/update_handoff.h"
#include "contract/command_types_json.h"
#include "platform/json_io.h"
#include "platform/test_support/hang_guard.h"
#include "platform/test_support/test_support.h"

// Every fsync and every process start of this test program is noted while a
// test listens, so a test can tell what was on the disk when the updater
// started.
namespace {
// Guards the flag and the entries below. The hooks run on whichever thread syncs or starts a
// process, so both are touched only with this lock held.
std::mutex journal_mutex;
// False outside the life of a DiskJournal, so syncs made while a test sets up its files are not
// recorded.
bool listening = false;
// Entries read `sync <path>` or `start <program>` and stand in the order in which the calls were
// made; the tests rely on that order.
std::vector<std::string> disk_journal;

// Tests the flag and appends under one lock, so no entry can slip in after a listener has switched
// the flag off.
void note(std::string entry) {
  std::lock_guard lock(journal_mutex);
  if (listening) disk_journal.push_back(std::move(entry));
}

// Asks /proc for the name the descriptor has at this moment, so a file synced under a temporary
// name and renamed later stays noted under the temporary one. The overload with an error code
// gives an empty path on failure instead of throwing out of a C function.
std::string path_of(int fd) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
}
}  // namespace

// A definition in the program itself takes the place of the C library's for calls bound at run
// time. `RTLD_NEXT` looks up the next definition after this one; calling `fsync` by name here
// would recurse without end. The entry is noted before the real call, so it records the request
// and not its success.
extern "C" int fsync(int fd) {
  using Real = int (*)(int);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fsync"));
  note("sync " + path_of(fd));
  return real(fd);
}

// Noted with the same word as `fsync`, so the tests accept either call as a sync of the file.
extern "C" int fdatasync(int fd) {
  using Real = int (*)(int);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fdatasync"));
  note("sync " + path_of(fd));
  return real(fd);
}

// Noted before the real call, so an attempt that fails to start anything still counts as a start.
// Processes started by other means, such as `fork`, do not pass through here.
extern "C" int posix_spawnp(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                            const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  using Real = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*, char* const[],
                       char* const[]);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "posix_spawnp"));
  note(std::string("start ") + path);
  return real(pid, path, actions, attributes, argv, envp);
}

namespace vrl::update::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Listens for as long as it lives. The record behind it is shared by the whole program, so two of
// these must not overlap: the second would clear the entries of the first, and whichever ends
// first would stop both.
struct DiskJournal {
  DiskJournal() {
    std::lock_guard lock(journal_mutex);
    disk_journal.clear();
    listening = true;
  }
  ~DiskJournal() {
    std::lock_guard lock(journal_mutex);
    listening = false;
  }
  // The entries noted before the first process start.
  std::vector<std::string> before_start() const {
    std::lock_guard lock(journal_mutex);
    const auto start = std::find_if(disk_journal.begin(), disk_journal.end(),
                                    [](const std::string& entry) { return entry.starts_with("start "); });
    // When nothing was started, `start` is the end of the list and this returns every entry. A
    // test that draws a conclusion about order from it must also check `started()`.
    return {disk_journal.begin(), start};
  }
  bool started() const {
    std::lock_guard lock(journal_mutex);
    return std::any_of(disk_journal.begin(), disk_journal.end(),
                       [](const std::string& entry) { return entry.starts_with("start "); });
  }
};

// The 18 characters of text and 307200 letters make 307218 bytes.
const std::string kProgram = std::string("MZ new relief lab ") + std::string(300 * 1024, 'p');

// One installation's world: a channel with a release, a local folder, the
// events sent and the exit requests made.
struct Installation {
  // Members are built in this order and destroyed in reverse. The folder comes first because the
  // local path and the release are made from it, and the channel comes before the release that is
  // handed a reference to it.
  vrl::testing::TempDir dir;
  fs::path local = dir.path() / "local";
  TestChannel channel;
  TestRelease release{channel, dir.path()};
  std::vector<UpdateProgress> events;
  int exit_requests = 0;
  std::optional<std::uint64_t> free_bytes;  // none: the volume's own
  // Wins over `free_bytes` when both are set.
  std::optional<std::string> free_space_fault;

  // The channel is already running when a test publishes its release.
  Installation() { channel.start(); }

  // Runs the real installation with ports that lead back into this object, so the object has to
  // outlive the call. The argument stands for the version the user was shown, which may differ
  // from what the channel offers by now.
  Status install(const std::string& expected_version) {
    InstallPorts ports;
    ports.local_folder = [this]() -> Result<fs::path> { return local; };
    ports.free_space = [this](const fs::path& folder) -> Result<std::uint64_t> {
      // A set fault comes first, then a fixed number, and only then the real volume, so a case
      // that sets neither depends on the space the test machine has.
      if (free_space_fault) return fail(*free_space_fault);
      if (free_bytes) return *free_bytes;
      return volume_free_space(folder);
    };
    ports.progress = [this](const UpdateProgress& progress) { events.push_back(progress); };
    ports.request_exit = [this] { ++exit_requests; };
    return install_update_package(channel.channel(), expected_version, ports);
  }

  // The one staging folder an attempt made.
  std::optional<fs::path> staging() const {
    // Iterating a folder that does not exist would throw; an attempt refused early leaves no
    // updates folder at all.
    if (!fs::exists(local / "updates")) return std::nullopt;
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(local / "updates")) folders.push_back(entry.path());
    // Several folders give the same empty answer as none, so a second folder left by one attempt
    // fails the tests that expect one.
    if (folders.size() != 1) return std::nullopt;
    return folders.front();
  }

  // Changes to a manifest stay in the test's copy until they are written out and published again
  // here.
  void republish(const UpdateManifest& manifest) { channel.publish(json::dump_compact(record_json(manifest))); }

  // Keeps the events in the order they were sent, which the check for falling counts needs.
  std::vector<UpdateProgress> of_phase(UpdateProgressPhase phase) const {
    std::vector<UpdateProgress> out;
    std::copy_if(events.begin(), events.end(), std::back_inserter(out),
                 [phase](const UpdateProgress& p) { return p.phase == phase; });
    return out;
  }
};

std::string read_file(const fs::path& path) { return TestRelease::read_whole(path); }

// The record the recording bootstrap leaves once it has run.
std::optional<std::string> await_record(const fs::path& record) {
  // The bootstrap is a process of its own and may still be running when the hand-off returns, so
  // its record is awaited. A timeout notes a failure but does not end the test; the caller must
  // still assert on the empty result.
  const auto written =
      vrl::testing::wait_until("the bootstrap's record " + record.string(), [&] { return fs::exists(record); });
  if (!written) {
    ADD_FAILURE() << written.message();
    return std::nullopt;
  }
  return read_file(record);
}

// The mask keeps the set-user, set-group and sticky bits besides the nine ordinary ones, so
// equality with `owner_all` means a mode of exactly 0700.
fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }

// Every case ends in a failure, even those whose download is good, because the published bootstrap
// cannot start. The start failure is therefore the sign that a case passed all steps before it,
// and any other text names the step that refused it.
TEST(UpdateInstall, EdgesOfTheDownloadAndVerification) {
  const std::string unstartable = "Cannot start updater: No such file or directory";
  struct Case {
    std::string name;
    // Runs after the release is published and may alter the manifest, the way the package is
    // served or the free space reported.
    std::function<void(Installation&, UpdateManifest&)> arrange;
    std::string text;                      // the failure; its start when it ends in ": "
    bool staging_made;                     // a staging folder exists afterwards
    // Left empty, the size of the staged file is not tested. Zero is a value like any other here
    // and means that the whole package is expected on disk.
    std::optional<int> staged_bytes_less;  // the staged package's size below the package size
  };
  // The space needed is twice the package size plus 64 MiB, which is 67108864 bytes. A package of
  // 300000 bytes needs 67708864: exactly that much lets the attempt go on, and 67708863 is
  // refused. Of the oversized response only the signed number of bytes is kept, while the early
  // close leaves the file one byte short.
  const std::vector<Case> cases = {
      {"the channel changed", [](Installation&, UpdateManifest& m) { m.version = "1.0.0-beta.5"; },
       "The update channel changed; check again before installing", false, std::nullopt},
      {"signed size 512 MiB passes the size step",
       [](Installation& i, UpdateManifest& m) {
         // 512 times 1024 times 1024, the largest size accepted. The server still sends the real,
         // smaller package, so the attempt gets past the size limit and fails at the next
         // comparison, on the length. Reporting just the space needed keeps the case independent
         // of the test machine's disk.
         m.package.size = 536870912;
         i.free_bytes = free_space_needed(m.package.size);
       },
       "Update server reported an unexpected package length", true, std::nullopt},
      {"signed size one byte over 512 MiB", [](Installation&, UpdateManifest& m) { m.package.size = 536870913; },
       "Update package size is outside the accepted range", true, std::nullopt},
      {"free space exactly enough",
       [](Installation& i, UpdateManifest& m) { i.free_bytes = 2 * m.package.size + (64 << 20); }, unstartable, true,
       0},
      {"free space one byte short",
       [](Installation& i, UpdateManifest& m) { i.free_bytes = 2 * m.package.size + (64 << 20) - 1; },
       "Not enough free disk space for update and rollback", true, std::nullopt},
      {"a failing free-space query",
       [](Installation& i, UpdateManifest&) { i.free_space_fault = "Input/output error"; },
       "Cannot check free disk space: Input/output error", true, std::nullopt},
      {"no content length", [](Installation& i, UpdateManifest&) { i.release.serve(PackageServing::no_length); },
       unstartable, true, 0},
      {"a length other than the signed size",
       [](Installation& i, UpdateManifest&) { i.release.serve(PackageServing::other_length); },
       "Update server reported an unexpected package length", true, std::nullopt},
      {"one byte too many", [](Installation& i, UpdateManifest&) { i.release.serve(PackageServing::one_byte_more); },
       "Update download exceeded its signed size", true, 0},
      {"an early close", [](Installation& i, UpdateManifest&) { i.release.serve(PackageServing::early_close); },
       "Update download is incomplete", true, 1},
      {"no package", [](Installation& i, UpdateManifest&) { i.release.serve(PackageServing::not_found); },
       "Update download request failed: ", true, std::nullopt},
      {"another package's signature",
       [](Installation& i, UpdateManifest&) {
         // The signature comes from the channel's own signer but covers other bytes, so the key is
         // right and only the content fails to match.
         i.release.sign_package_with(i.channel.signer().sign("another package"));
       },
       "Update signature verification failed: signature verification failed", true, 0},
      {"an upper-case digest",
       [](Installation&, UpdateManifest& m) {
         // The digest is compared without regard to letter case. The cast matters because
         // `toupper` is undefined for negative values, which a plain `char` may hold.
         std::transform(m.package.sha256.begin(), m.package.sha256.end(), m.package.sha256.begin(),
                        [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
       },
       unstartable, true, 0},
  };
  for (const auto& c : cases) {
    // Adds the case's name to every failure below, including those that end the test.
    SCOPED_TRACE(c.name);
    Installation installation;
    UpdateManifest manifest = installation.release.publish("1.0.0-beta.4", kProgram, unstartable_bootstrap());
    // Taken before the case is arranged, since some cases overwrite the size in the manifest; this
    // stays the size of the package really built.
    const std::uint64_t package_size = manifest.package.size;
    c.arrange(installation, manifest);
    // Must follow the arranging, or the channel would go on offering the manifest as it was first
    // published.
    installation.republish(manifest);
    // A manifest whose version changed is still the channel's; the page
    // showed the release it had seen.
    auto installed = installation.install("1.0.0-beta.4");
    ASSERT_FALSE(installed);
    // An expected text that ends in a colon and a space fixes only the start, because the cause
    // that follows comes from a lower layer.
    if (c.text.ends_with(": ")) {
      EXPECT_TRUE(installed.error().starts_with(c.text)) << installed.error();
    } else {
      EXPECT_EQ(installed.error(), c.text);
    }
    // The program may be asked to exit only once the updater runs; after a failure it has to stay
    // open.
    EXPECT_EQ(installation.exit_requests, 0);
    const auto staging = installation.staging();
    EXPECT_EQ(staging.has_value(), c.staging_made);
    if (staging) {
      EXPECT_EQ(mode_of(*staging), fs::perms::owner_all);
    }
    // Tests whether a number was given, not whether it is other than zero, so the cases with 0 are
    // checked too.
    if (c.staged_bytes_less) {
      ASSERT_TRUE(staging);
      EXPECT_EQ(fs::file_size(*staging / "update.vrlupdate"), package_size - *c.staged_bytes_less);
    }
    // Downloading events: the signed size as total, never going back, the
    // last one complete when the whole package came.
    const auto downloading = installation.of_phase(UpdateProgressPhase::downloading);
    for (std::size_t i = 0; i < downloading.size(); ++i) {
      EXPECT_EQ(downloading[i].total, manifest.package.size);
      // The index is unsigned, so the first event has to be skipped: `i - 1` would wrap around.
      if (i > 0) {
        EXPECT_GE(downloading[i].received, downloading[i - 1].received);
      }
    }
    // An empty optional does not equal 0, so cases without an expected size do not enter here.
    if (c.staged_bytes_less == 0) {
      ASSERT_FALSE(downloading.empty());
      EXPECT_EQ(downloading.back().received, downloading.back().total);
    }
  }
}

TEST(UpdateInstall, HandsOffToTheBootstrapWithEverythingOnTheDisk) {
  Installation installation;
  const fs::path record = installation.dir.path() / "bootstrap-record.txt";
  const UpdateManifest manifest = installation.release.publish("1.0.0-beta.4", kProgram, recording_bootstrap(record));
  // Made after the release is published and before the installation, so the record holds what the
  // installation did and not the preparation of the package.
  DiskJournal disk;
  auto installed = installation.install("1.0.0-beta.4");
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(installation.exit_requests, 1);

  const auto staging = installation.staging();
  ASSERT_TRUE(staging);
  const fs::path journal_path = *staging / "journal.json";
  const auto ran = await_record(record);
  ASSERT_TRUE(ran);
  // The marker for the environment follows the path directly, which shows that the bootstrap got
  // `--journal` and the path and no further argument.
  EXPECT_TRUE(ran->starts_with("--journal\n" + journal_path.string() + "\n--env--\n")) << *ran;

  // The journal: every key in order, written by this process, and nothing
  // temporary left beside it.
  const json::Json journal = *json::parse(read_file(journal_path));
  std::vector<std::string> keys;
  for (const auto& [key, value] : journal.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"schema", "sessionId", "targetVersion", "parentPid", "installDir",
                                            "applicationPath", "stagingDir", "confirmationPath", "phase"}));
  EXPECT_EQ(journal["phase"], "prepared");
  EXPECT_EQ(journal["parentPid"], static_cast<std::uint32_t>(::getpid()));
  // The session id doubles as the name of the staging folder, so one can be found from the other.
  EXPECT_EQ(journal["sessionId"], staging->filename().string());
  EXPECT_EQ(journal["targetVersion"], "1.0.0-beta.4");
  EXPECT_EQ(journal["stagingDir"], staging->string());
  EXPECT_EQ(journal["confirmationPath"], (*staging / "startup-confirmed.txt").string());
  // The installation runs inside this test program, so the application to be replaced is the
  // test's own executable.
  EXPECT_EQ(journal["applicationPath"], fs::read_symlink("/proc/self/exe").string());
  EXPECT_FALSE(fs::exists(*staging / "journal.json.tmp"));
  EXPECT_EQ(mode_of(*staging), fs::perms::owner_all);
  // The copy is run straight from the staging folder and so needs the execute bit, for the owner
  // alone.
  EXPECT_EQ(mode_of(*staging / "Relief Lab Updater.bootstrap.exe"), fs::perms::owner_all);

  // What the bootstrap installs and reads was synced before it started.
  const auto before = disk.before_start();
  const auto synced = [&](const fs::path& path) {
    return std::any_of(before.begin(), before.end(),
                       [&](const std::string& entry) { return entry == "sync " + path.string(); });
  };
  // The folders are listed as well as the files because syncing a file does not secure its name:
  // the entry in the folder above needs a sync of its own. The updates folder is there for the
  // entry of the staging folder itself.
  for (const fs::path& path : {*staging / "payload" / "Relief Lab.exe", *staging / "payload" / "Relief Lab Updater.exe",
                               *staging / "package.json", *staging / "payload", *staging, staging->parent_path(),
                               *staging / "update.vrlupdate"}) {
    EXPECT_TRUE(synced(path)) << path;
  }
  // Compares only the start of the entry, since the path was read while the file still had its
  // longer temporary name.
  EXPECT_TRUE(std::any_of(before.begin(), before.end(), [&](const std::string& entry) {
    return entry.starts_with("sync " + journal_path.string());  // its temporary, before the rename
  }));
  // Without a start the list above would hold all entries and prove nothing about their order.
  EXPECT_TRUE(disk.started());

  // The verifying and hand-off events come last, each once, whole.
  const auto verifying = installation.of_phase(UpdateProgressPhase::verifying);
  const auto handoff = installation.of_phase(UpdateProgressPhase::handoff);
  ASSERT_EQ(verifying.size(), 1u);
  ASSERT_EQ(handoff.size(), 1u);
  EXPECT_EQ(verifying[0].received, manifest.package.size);
  EXPECT_EQ(handoff[0].total, manifest.package.size);
  EXPECT_EQ(installation.events.back().phase, UpdateProgressPhase::handoff);
}

// A failed start leaves the staging folder as it was prepared, with the journal and the bootstrap
// copy in place, and no exit is requested. Nothing is rolled back at this point.
TEST(UpdateInstall, ABootstrapThatCannotStartLeavesTheProgramRunning) {
  Installation installation;
  installation.release.publish("1.0.0-beta.4", kProgram, unstartable_bootstrap());
  auto installed = installation.install("1.0.0-beta.4");
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "Cannot start updater: No such file or directory");
  EXPECT_EQ(installation.exit_requests, 0);
  const auto staging = installation.staging();
  ASSERT_TRUE(staging);
  EXPECT_TRUE(fs::exists(*staging / "journal.json"));
  // The copy holds the same bytes as the updater in the package, so the failure comes from
  // starting it and not from copying it.
  EXPECT_EQ(read_file(*staging / "Relief Lab Updater.bootstrap.exe"), unstartable_bootstrap());
}

// A staging folder as the extraction leaves it, for the hand-off alone.
struct ExtractedStaging {
  vrl::testing::TempDir dir;
  fs::path staging = dir.path() / "updates" / "4242-1765843200000";
  fs::path record = dir.path() / "record.txt";
  UpdatePackageManifest package;

  // The sizes and digests are taken from the same strings that are written to disk, so files and
  // manifest agree until a test changes one of them.
  ExtractedStaging() {
    fs::create_directories(staging / "payload");
    const std::string updater = recording_bootstrap(record);
    // The stream is a temporary that is closed at the end of the statement, so the file is
    // complete before anything reads it.
    std::ofstream(staging / "payload" / "Relief Lab Updater.exe") << updater;
    std::ofstream(staging / "payload" / "Relief Lab.exe") << kProgram;
    package.files = {{"payload/Relief Lab.exe", kProgram.size(), digest::sha256_hex(kProgram)},
                     {"payload/Relief Lab Updater.exe", updater.size(), digest::sha256_hex(updater)}};
  }
  // Calls the hand-off directly, without channel, download or extraction. The session id repeats
  // the folder's name, the first port stays empty, and exit requests are counted in the caller's
  // variable.
  Status hand_off(int& exit_requests) {
    return hand_off_to_bootstrap(HandOff{"4242-1765843200000", staging, "1.0.0-beta.4", 10, package},
                                 HandOffPorts{{}, [&exit_requests] { ++exit_requests; }});
  }
};

TEST(UpdateHandOff, RefusesAnUpdaterThatIsNotTheOneThePackageDescribed) {
  ExtractedStaging extracted;
  // Changed after the extraction had tested it.
  std::ofstream(extracted.staging / "payload" / "Relief Lab Updater.exe", std::ios::app) << "echo owned\n";
  // Starts listening after the file was altered, so a start noted from here on can only come from
  // the hand-off.
  DiskJournal disk;
  int exit_requests = 0;
  auto handed = extracted.hand_off(exit_requests);
  ASSERT_FALSE(handed);
  EXPECT_EQ(handed.error(), "Cannot prepare updater process: the updater copy does not match its package manifest");
  // The mismatch has to be found before the copy is run; an error reported after the start would
  // come too late.
  EXPECT_FALSE(disk.started());
  EXPECT_EQ(exit_requests, 0);
}

TEST(UpdateHandOff, AMissingPayloadUpdaterCannotBePrepared) {
  ExtractedStaging extracted;
  fs::remove(extracted.staging / "payload" / "Relief Lab Updater.exe");
  int exit_requests = 0;
  auto handed = extracted.hand_off(exit_requests);
  ASSERT_FALSE(handed);
  EXPECT_TRUE(handed.error().starts_with("Cannot prepare updater process: ")) << handed.error();
  // The prefix alone is not enough: a cause must follow it.
  EXPECT_GT(handed.error().size(), std::string("Cannot prepare updater process: ").size());
  // The journal is written before the updater copy is prepared, so it exists although this step
  // failed.
  EXPECT_TRUE(fs::exists(extracted.staging / "journal.json"));
}

// The program ignores SIGPIPE and SIGXFSZ; the updater bootstrap, like every
// child of ours, starts with the default handling of both, and in a session
// of its own, so that it outlives the program it replaces.
TEST(UpdateHandOff, TheBootstrapStartsDetachedWithoutTheSignalsWeIgnore) {
  vrl::testing::TempDir dir;
  const fs::path record = dir.path() / "record.txt";
  // An ignored signal stays ignored across `exec`, while a handler would be reset, so ignoring is
  // the state that could leak into the child. The earlier settings are kept and put back right
  // after the start, ahead of the first assertion, so a failure does not leave them changed for
  // later tests.
  const auto previous_pipe = ::signal(SIGPIPE, SIG_IGN);
  const auto previous_size = ::signal(SIGXFSZ, SIG_IGN);
  // Its ignored signals (a hex mask), its process id and its session id.
  const std::string script =
      "{ sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status; echo $$; cut -d' ' -f6 /proc/$$/stat; } > \"$0.part\" && "
      "mv \"$0.part\" \"$0\"";
  // With `sh -c`, the first argument after the script becomes `$0`, here the path of the record.
  // The script writes to a `.part` file and renames it, so the record appears whole or not at all
  // to the waiting test.
  auto started = start_detached("/bin/sh", {"-c", script, record.string()});
  ::signal(SIGPIPE, previous_pipe);
  ::signal(SIGXFSZ, previous_size);
  ASSERT_TRUE(started) << started.error();
  const auto ran = await_record(record);
  ASSERT_TRUE(ran);
  std::istringstream lines(*ran);
  std::string ignored, pid, session;
  ASSERT_TRUE(std::getline(lines, ignored) && std::getline(lines, pid) && std::getline(lines, session)) << *ran;
  // The kernel prints the mask in hexadecimal, with signal n at bit n - 1. SIGPIPE is 13 and so
  // 0x1000; SIGXFSZ is 25 on the usual Linux platforms and so 0x1000000.
  const unsigned long long mask = std::stoull(ignored, nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << "SIGPIPE is ignored in the bootstrap";
  EXPECT_EQ(mask & (1ull << (SIGXFSZ - 1)), 0u) << "SIGXFSZ is ignored in the bootstrap";
  // The leader of a session has its own process id as session id; a child that stayed in the
  // program's session would show another number.
  EXPECT_EQ(session, pid) << "the bootstrap leads a session of its own";
}

TEST(UpdateHandOff, AJournalPathThatIsNotUnicodeCannotBeEncoded) {
  vrl::testing::TempDir dir;
  UpdateJournal journal;
  // The folder need not exist, since the path is refused as text before it is used.
  journal.staging_dir = (dir.path() / "stag\xff").string();
  auto written = write_update_journal(journal, dir.path() / "journal.json");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Cannot encode update journal: `stagingDir` is not valid UTF-8");
  // Encoding comes before any file is opened, so a refused journal leaves not even a temporary
  // file behind.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace vrl::update::testing

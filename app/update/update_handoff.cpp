/*
 * Passes a verified, extracted package on to a separate updater process. The staging folder links
 * the steps: the journal, the updater copy and the confirmation path all lie in it, and the new
 * process learns of them through the journal path on its command line. Each step runs only when
 * the one before succeeded, so a failure returns without asking the program to end.
 */
#include "app/update/update_handoff.h"

#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "app/update/update_security.h"
#include "platform/shell/child_process.h"
#include "platform/shell/durable_write.h"

namespace vrl::update {

namespace fs = std::filesystem;

namespace {

// Used both to find the file under the staging folder and as text to compare with the manifest's
// paths, so it must match an entry character for character.
constexpr std::string_view kPayloadUpdater = "payload/Relief Lab Updater.exe";
// The copy is the payload file the package manifest measured: never larger
// than the largest package.
constexpr std::uint64_t kMaxBootstrapBytes = std::uint64_t{512} << 20;

Result<fs::path> running_executable() {
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error) return fail("Cannot locate running VRL: " + error.message());
  return path;
}

// Hashes the copy and not the source, so the file measured is the one that will be started.
Status copy_bootstrap(const fs::path& staging, const UpdatePackageManifest& package) {
  const fs::path source = staging / kPayloadUpdater;
  const fs::path copy = staging / kBootstrapCopyName;
  fs::path temp = copy;
  temp += ".tmp";
  if (auto copied = shell::replace_with_copy(copy, source, temp, kMaxBootstrapBytes); !copied) {
    return fail("Cannot prepare updater process: " + copied.error().cause);
  }
  std::error_code error;
  // The copy needs execute permission to be started; replacing the mode also removes group and
  // other access.
  fs::permissions(copy, fs::perms::owner_all, fs::perm_options::replace, error);
  if (error) return fail("Cannot prepare updater process: " + error.message());
  // The copy runs from a folder the user can write to: it must still be the
  // file the signed package described.
  const auto expected = std::find_if(package.files.begin(), package.files.end(),
                                     [](const UpdatePackageFile& file) { return file.path == kPayloadUpdater; });
  auto digest = hash_file_sha256(copy);
  if (!digest) return fail("Cannot prepare updater process: " + digest.error());
  // The end test comes first because the other two read through `expected`; a manifest without an
  // updater entry is refused like a mismatch.
  if (expected == package.files.end() || digest->bytes != expected->size ||
      !same_sha256(digest->sha256, expected->sha256)) {
    return fail("Cannot prepare updater process: the updater copy does not match its package manifest");
  }
  return {};
}

// On Linux, syncing a file does not guarantee that its name survives a crash, so the folder is
// synced itself.
Status sync_folder(const fs::path& folder) {
  if (auto synced = shell::sync_folder(folder); !synced) {
    return fail("Cannot sync " + folder.string() + ": " + synced.error().cause);
  }
  return {};
}

}  // namespace

Status write_update_journal(const UpdateJournal& journal, const fs::path& journal_path) {
  auto text = update_journal_text(journal);
  if (!text) return fail("Cannot encode update journal: " + text.error());
  fs::path temp = journal_path;
  // For `journal.json` this gives `journal.json.tmp`: replace_extension drops `.json` and adds the
  // missing dot. The temporary stays in the journal's folder, beside the file it replaces.
  temp.replace_extension("json.tmp");
  auto written = shell::replace_via_temporary(journal_path, *text, temp);
  if (written) return {};
  // Only a failed replacement is reported as a commit failure; the other steps share the write
  // error below. Listing them without a default lets the compiler point out a new step.
  switch (written.error().step) {
    case shell::DurableStep::replace:
      return fail("Cannot commit update journal: " + written.error().cause);
    case shell::DurableStep::create_temp:
    case shell::DurableStep::write_temp:
    case shell::DurableStep::backup:
    case shell::DurableStep::remove_backup:
    case shell::DurableStep::create_new:
    case shell::DurableStep::write_new:
    case shell::DurableStep::refuse_link:
      break;
  }
  return fail("Cannot write update journal: " + written.error().cause);
}

Status start_detached(const fs::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  shell::RunningChildOptions options;
  options.share_standard_streams = true;
  options.own_session = true;
  auto started = shell::RunningChild::start(argv, std::move(options));
  if (!started) return fail(started.error());
  // A child in a session of its own keeps running when its object goes.
  return {};
}

Status hand_off_to_bootstrap(const HandOff& hand_off, const HandOffPorts& ports) {
  auto executable = running_executable();
  if (!executable) return fail(executable.error());
  if (!executable->has_parent_path()) return fail("Running VRL has no install directory");
  const fs::path& staging = hand_off.staging_folder;
  UpdateJournal journal;
  journal.session_id = hand_off.session_id;
  journal.target_version = hand_off.target_version;
  journal.parent_pid = static_cast<std::uint32_t>(::getpid());
  // With the program at /opt/vrl/app, the install folder is /opt/vrl and the application path is
  // the full name.
  journal.install_dir = executable->parent_path().string();
  journal.application_path = executable->string();
  journal.staging_dir = staging.string();
  journal.confirmation_path = (staging / kConfirmationName).string();
  journal.phase = UpdateJournalPhase::prepared;
  const fs::path journal_path = staging / kJournalName;
  if (auto written = write_update_journal(journal, journal_path); !written) return written;
  if (auto copied = copy_bootstrap(staging, hand_off.package); !copied) return copied;
  // Every name the bootstrap relies on reaches the disk before it runs.
  if (auto synced = sync_folder(staging); !synced) return synced;
  // The parent holds the name of the staging folder itself, which syncing the staging folder does
  // not cover.
  if (auto synced = sync_folder(staging.parent_path()); !synced) return synced;
  // Equal counts show the transfer as complete. An unset port is skipped, since calling an empty
  // std::function throws.
  if (ports.progress) {
    ports.progress(UpdateProgress{UpdateProgressPhase::handoff, hand_off.package_bytes, hand_off.package_bytes});
  }
  if (auto started = start_detached(staging / kBootstrapCopyName, {"--journal", journal_path.string()}); !started) {
    return fail("Cannot start updater: " + started.error());
  }
  // Asked last: when the start fails, the function has already returned and the program goes on.
  if (ports.request_exit) ports.request_exit();
  return {};
}

}  // namespace vrl::update

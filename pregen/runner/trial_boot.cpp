/*
 * Boots a server on a throw-away world and moves the jars it refuses aside between boots.
 * validate_managed_server prepares the folder, then calls run_validation_server in a loop that
 * ends at readiness, at a boot whose text names no refused jar, or at the boot limit. During a
 * boot, a callback hands each line to a BootCapture while the starting thread waits for the child.
 * The two sides share that capture through a mutex for the text and atomics for readiness and the
 * child pointer.
 */
#include "pregen/runner/trial_boot.h"

#include <atomic>
#include <mutex>

#include "platform/shell/bounded_removal.h"
#include "platform/shell/child_process.h"
#include "platform/shell/held_folder.h"
#include "platform/system_text.h"
#include "platform/utf8.h"
#include "pregen/documents/managed_world_profile.h"
#include "pregen/runner/crash_report.h"
#include "pregen/runner/managed_launch_target.h"
#include "pregen/runner/pregen_eula.h"
#include "pregen/runner/rejected_mods.h"
#include "pregen/runner/server_properties.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kValidationFolder = "vrl-validation";
constexpr std::string_view kProbeWorld = "probe";

// The line as UTF-8 text, every invalid sequence replaced by U+FFFD.
void append_as_text(std::string& out, std::string_view line) { out += utf8_text_lossy(line); }

bool is_readiness_line(std::string_view line) {
  return line.find("Done (") != std::string_view::npos || line.find("For help, type") != std::string_view::npos;
}

// What the draining thread gathers of one boot.
struct BootCapture {
  std::mutex mutex;
  std::string output;
  std::string scan_lines;
  // One invalid line turns this off for the whole boot, and the scan lines are then left out of
  // the result.
  bool stderr_is_text = true;
  std::atomic<bool> ready = false;
  std::atomic<shell::RunningChild*> child = nullptr;

  void take(shell::ChildStream stream, std::string_view line) {
    if (ready) return;
    if (stream == shell::ChildStream::out) {
      if (is_readiness_line(line)) {
        // The flag is set before the pointer is read, while run_validation_server stores the
        // pointer before it reads the flag. However the two interleave, at least one side sees
        // both and kills the group; swapping either pair could leave a ready server running until
        // its deadline.
        ready = true;
        if (auto* running = child.load()) running->kill_group();
        return;
      }
      std::lock_guard lock(mutex);
      // The length is tested before the line is added, so one line may pass the limit: at 524,287
      // bytes a line of 100 still goes in and, with its newline, leaves 524,388.
      if (output.size() <= kMaxBootOutputBytes) {
        append_as_text(output, line);
        output += '\n';
      }
      return;
    }
    std::lock_guard lock(mutex);
    if (!is_valid_utf8(line)) stderr_is_text = false;
    // The strict comparison leaves a byte for the newline. A line that does not fit is skipped,
    // and a shorter one after it may still be kept.
    if (is_rejection_scan_line(line) && scan_lines.size() + line.size() < kMaxBootScanLineBytes) {
      scan_lines += line;
      scan_lines += '\n';
    }
  }
};

// What a server writes into its probe world, with room to spare; a folder
// holding more is left for the user to look at.
constexpr shell::RemovalBudget kValidationFolderBudget{.entries = 1 << 20, .depth = 64};

// Removed within the held server folder, never through a link.
void remove_validation_folder(const shell::HeldFolder& server) {
  (void)shell::remove_folder_within(server, kValidationFolder, kValidationFolderBudget);
}

ServerModValidation outcome(bool ok, std::vector<std::string> disabled, std::string message) {
  return ServerModValidation{ok, std::move(disabled), std::move(message)};
}

}  // namespace

Result<BootResult> run_validation_server(const fs::path& java_executable, const fs::path& server_folder,
                                         const std::vector<std::string>& arguments,
                                         std::chrono::milliseconds deadline) {
  BootCapture capture;
  shell::RunningChildOptions options;
  options.working_folder = server_folder;
  options.deadline = deadline;
  options.tail_bytes = kBootStreamTailBytes;
  options.on_line = [&capture](shell::ChildStream stream, std::string_view line) { capture.take(stream, line); };
  std::vector<std::string> argv = {java_executable.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto child = shell::RunningChild::start(argv, std::move(options));
  if (!child) return fail("could not start the server for validation: " + child.error());
  capture.child = child->get();
  // A readiness line that came before the pointer was there.
  if (capture.ready) (*child)->kill_group();
  (*child)->wait();

  std::lock_guard lock(capture.mutex);
  BootResult result{std::move(capture.output), capture.ready.load()};
  if (capture.stderr_is_text) result.output += capture.scan_lines;
  return result;
}

Result<ServerModValidation> validate_managed_server(const fs::path& server_folder, const std::string& launch_args_file,
                                                    const fs::path& java_executable,
                                                    std::chrono::milliseconds deadline) {
  // Resolved before the first write, so a launch file outside the server folder leaves the folder
  // untouched.
  auto args_file = resolve_launch_file_under_server_root(server_folder, launch_args_file);
  if (!args_file) return fail(args_file.error());
  if (auto written = write_eula_acceptance(server_folder); !written) return fail(written.error());
  if (auto written = write_server_properties(server_folder); !written) return fail(written.error());
  auto server = shell::HeldFolder::open(server_folder);
  if (!server) return fail(system_text(server.error()));
  auto made = server->beneath(fs::path(kValidationFolder) / kProbeWorld, shell::MissingFolders::make);
  if (!made) return fail(made.error());
  // The server is given the probe world by its path.
  const fs::path probe = made->path();

  std::vector<std::string> disabled;
  for (int boot = 1; boot <= kMaxTrialBoots; ++boot) {
    auto arguments = build_server_launch_args(ManagedLaunchTarget{ManagedLaunchTarget::Kind::argument_file, *args_file},
                                              kTrialBootHeapMiB, probe);
    if (!arguments) return fail(arguments.error());
    auto booted = run_validation_server(java_executable, server_folder, *arguments, deadline);
    if (!booted) return fail(booted.error());
    // Readiness wins over the scan: the output of a ready boot is not searched for refusals.
    if (booted->ready) {
      remove_validation_folder(*server);
      if (disabled.empty()) return outcome(true, {}, "All installed mods run on the server.");
      // Counted before the list is moved from, as the order in which call arguments are evaluated
      // is not fixed.
      const std::string count = std::to_string(disabled.size());
      return outcome(true, std::move(disabled), count + " client-only mods were disabled so the server can run.");
    }
    // A refusal may stand only in the crash report, so both texts are scanned together. The newest
    // report may also stem from an earlier run.
    const std::string scan_text = booted->output + read_latest_crash_report(server_folder).value_or("");
    const std::vector<std::string> rejected = find_dist_rejected_mods(scan_text);
    if (rejected.empty()) {
      remove_validation_folder(*server);
      return outcome(false, std::move(disabled),
                     "The server stopped before it finished loading, for a reason other than client-only mods. "
                     "Check the server's logs folder.");
    }
    auto moved = disable_client_mods(server_folder, rejected);
    if (!moved) return fail(moved.error());
    // Only names that were really moved are added, so a report naming an absent jar leads to
    // another boot but leaves the count as it was.
    disabled.insert(disabled.end(), moved->begin(), moved->end());
  }
  // Reached when the last permitted boot was refused too; the jars moved after it are in the list,
  // but no boot has run without them.
  remove_validation_folder(*server);
  const std::string count = std::to_string(disabled.size());
  return outcome(
      false, std::move(disabled),
      "The server still refuses to finish loading after disabling " + count + " mods. Check the server's logs folder.");
}

}  // namespace vrl::pregen

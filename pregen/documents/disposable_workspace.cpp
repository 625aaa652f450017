/*
 * Builds a folder for rehearsing a pregen job and records its progress as JSON, without starting a
 * process. The job manifest is read first and its job id gives the folder's name; the test root
 * and then the workspace are created, resolved and checked before a file is written. Creation
 * hands back the manifest and the resolved paths, which the state writer takes as arguments, so
 * nothing is kept in memory between calls. Preparing runs creation and then the state writer; a
 * failure stops it there and leaves on disk what was already made.
 */
#include "pregen/documents/disposable_workspace.h"

#include <chrono>
#include <system_error>

#include "platform/json_io.h"
#include "platform/name_chars.h"
#include "platform/shell/durable_write.h"
#include "pregen/documents/live_instance.h"
#include "pregen/documents/resolved_path.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kWorkspacesFolder = "veyra-pregen-workspaces";
// This name and the three below give both the file paths and the "paths" entries of the metadata,
// so the two agree after a rename.
constexpr std::string_view kManifestCopyName = "veyra-pregen-job.json";
constexpr std::string_view kPackProfileName = "veyra-pack-profile.json";
constexpr std::string_view kTuningPlaceholderName = "veyra-worldgen-tuning.placeholder.txt";
constexpr std::string_view kStateName = "veyra-pregen-state.json";
// Reuse of a workspace depends on the marker being present; the check does not read this text.
constexpr std::string_view kMarkerText = "VEYRA Relief Lab disposable fake pregen workspace\n";
constexpr std::string_view kTuningPlaceholderText =
    "No tuning datapack has been exported into this disposable workspace yet.\n";
// Ends in a colon and a space because the refused path is appended to it.
constexpr std::string_view kRefusedRoot = "Choose a disposable repo-local or explicit test folder: ";

// A clock set before 1970 gives a negative count, which would turn into a huge number in the
// unsigned result; 0 is returned instead.
std::uint64_t unix_ms_or_zero() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

fs::path child(const fs::path& folder, std::string_view name) { return folder / fs::path(std::string(name)); }

// Written whole through a temporary sibling, so a link planted at the name
// is refused rather than written through.
Status write_file(const fs::path& target, std::string_view bytes) {
  // The temporary name is the full target name plus ".tmp", such as veyra-pregen-state.json.tmp,
  // so it stays in the target's folder and differs for each target.
  auto wrote = shell::replace_via_temporary(target, bytes, fs::path(target.string() + ".tmp"));
  // Only the cause is passed on; the callers put in front of it which document could not be
  // written.
  if (!wrote) return fail(wrote.error().cause);
  return {};
}

// Creates missing parents too. A folder that already exists is no error, which is what lets a
// marked workspace be prepared again.
Status create_folder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail(error.message());
  return {};
}

json::Json pack_profile_placeholder(const PregenJobManifest& manifest) {
  return json::Json{{"schema", "veyra-relief-lab.pack-profile.placeholder.v1"},
                    {"jobId", manifest.jobId},
                    {"minecraftVersion", manifest.minecraftVersion},
                    {"loader", manifest.loader},
                    {"dimension", manifest.dimension},
                    {"worldName", manifest.worldName},
                    {"note",
                     "Placeholder only. Future P2/P3 slices should copy a reviewed Lab pack profile here before "
                     "any real server launch."}};
}

// The flags are constants, not measurements. plan_headless_launch reads this document back: it
// needs the schema and a true "disposableWorkspace", and refuses a true "wroteLiveInstance", so
// changing one of these here also changes what can be planned. The entries in "paths" are relative
// to the workspace.
json::Json workspace_metadata(const PregenJobManifest& manifest) {
  return json::Json{{"schema", kWorkspaceMetadataSchema},
                    {"jobId", manifest.jobId},
                    {"createdAtEpochMs", unix_ms_or_zero()},
                    {"disposableWorkspace", true},
                    {"safeForServerLaunch", false},
                    {"requiresExplicitEula", true},
                    {"containsCopiedPackProfile", false},
                    {"containsTuningDatapack", false},
                    {"launchedExternalProcess", false},
                    {"wroteLiveInstance", false},
                    {"paths",
                     {{"jobManifest", kManifestCopyName},
                      {"state", kStateName},
                      {"packProfile", kPackProfileName},
                      {"tuningPlaceholder", kTuningPlaceholderName},
                      {"config", "config/"},
                      {"logs", "logs/"},
                      {"world", "world/"}}}};
}

}  // namespace

std::string workspace_folder_name(std::string_view job_id) {
  std::string name = sanitize_name_chars(job_id);
  auto strip = [&name](char c) {
    const std::size_t first = name.find_first_not_of(c);
    // A name made up of the stripped character alone has no first or last character to keep, so it
    // becomes empty before the arithmetic below.
    if (first == std::string::npos) {
      name.clear();
      return;
    }
    // For "..ab." and '.', the first kept index is 2 and the last is 3, so 3 - 2 + 1 = 2
    // characters remain: "ab".
    name = name.substr(first, name.find_last_not_of(c) - first + 1);
  };
  // Each character is stripped once, in this order, so dots uncovered by removing dashes stay:
  // "-..-" has no outer dots, and the second call leaves "..". The test below catches that case.
  strip('.');
  strip('-');
  if (name.empty() || name == "." || name == "..") return "pregen-job";
  return name;
}

// Checks each location twice, by its text before creating it and by its resolved path afterwards,
// since links can make the two differ. The manifest is read before any folder is made, so an
// unreadable one leaves the disk as it was. Running it again on a marked workspace replaces the
// files it writes and keeps the folders with their contents.
Result<CreatedWorkspace> create_disposable_workspace(const fs::path& manifest_path, const fs::path& test_root) {
  auto manifest = read_pregen_manifest(manifest_path);
  if (!manifest) return fail(manifest.error());
  // Must come before create_folder, or a refused root would already have been created inside an
  // instance.
  if (looks_like_live_instance(test_root)) {
    return fail("Refusing live instance-like test root. " + std::string(kRefusedRoot) + test_root.string());
  }
  if (auto made = create_folder(test_root); !made) {
    return fail("Could not create test root " + test_root.string() + ": " + made.error());
  }
  // Resolving needs an existing folder, so it follows the creation. From here on paths are built
  // from the resolved root, not from the text that was passed in.
  auto root = resolve_existing(test_root);
  if (!root) return fail("Could not resolve test root " + test_root.string() + ": " + root.error());
  // A harmless-looking name can be a link into an instance; only the resolved path shows that.
  if (looks_like_live_instance(*root)) {
    return fail("Refusing live instance-like resolved test root. " + std::string(kRefusedRoot) + display_text(*root));
  }
  const fs::path planned = child(child(*root, kWorkspacesFolder), workspace_folder_name(manifest->jobId));
  // Compares the path text after folding "." and "..", before anything is created below the root.
  // It does not follow links; the check after resolving does that.
  if (!lies_under(planned.lexically_normal(), *root)) {
    return fail("Path safety could not be proven for generated disposable workspace");
  }
  std::error_code error;
  // symlink_status looks at the entry itself, so a link whose target is gone still counts as
  // something there.
  const bool something_there = fs::exists(fs::symlink_status(planned, error));
  const bool marked = fs::exists(fs::symlink_status(child(planned, kWorkspaceMarkerName), error));
  // An existing folder is taken over only with the marker in it. Without this test, files in a
  // folder of the same name that came from elsewhere could be replaced.
  if (something_there && !marked) {
    return fail("Refusing to reuse unmarked workspace; path safety cannot be proven: " + display_text(planned));
  }
  if (auto made = create_folder(planned); !made) {
    return fail("Could not create disposable workspace " + display_text(planned) + ": " + made.error());
  }
  auto workspace = resolve_existing(planned);
  if (!workspace) {
    return fail("Could not resolve disposable workspace " + display_text(planned) + ": " + workspace.error());
  }
  // The workspace or the folder above it may be a link that leads out of the root. This has to
  // pass before the first write, because the writes below go to the resolved path.
  if (!lies_under(*workspace, *root)) {
    return fail("Resolved disposable workspace escaped the test root: " + display_text(*workspace));
  }
  // The marker is the first file written: if a later step fails, the folder is already marked and
  // the next run accepts it instead of refusing it.
  if (auto wrote = write_file(child(*workspace, kWorkspaceMarkerName), kMarkerText); !wrote) {
    return fail("Could not write disposable workspace marker: " + wrote.error());
  }
  // The manifest file itself is copied, up to the size limit for manifests, rather than written
  // anew from the parsed fields.
  const fs::path copy = child(*workspace, kManifestCopyName);
  if (auto copied =
          shell::replace_with_copy(copy, manifest_path, fs::path(copy.string() + ".tmp"), kMaxPregenManifestBytes);
      !copied) {
    return fail("Could not copy manifest into disposable workspace: " + copied.error().cause);
  }
  // These folders are created but not emptied, so in a reused workspace the contents of "world"
  // and the others survive.
  for (std::string_view folder : {"config", "logs", "world"}) {
    if (auto made = create_folder(child(*workspace, folder)); !made) {
      return fail("Could not create " + std::string(folder) + " scaffold: " + made.error());
    }
  }
  if (auto wrote = write_file(child(*workspace, kPackProfileName),
                              json::dump_pretty_sorted(pack_profile_placeholder(*manifest)));
      !wrote) {
    return fail("Could not write pack-profile placeholder: " + wrote.error());
  }
  if (auto wrote = write_file(child(*workspace, kTuningPlaceholderName), kTuningPlaceholderText); !wrote) {
    return fail("Could not write tuning placeholder: " + wrote.error());
  }
  // The last file of the creation. When a first creation stops earlier, this document is absent
  // and plan_headless_launch refuses the workspace.
  if (auto wrote = write_file(child(*workspace, kWorkspaceMetadataName),
                              json::dump_pretty_sorted(workspace_metadata(*manifest)));
      !wrote) {
    return fail("Could not write workspace metadata: " + wrote.error());
  }
  // The manifest is moved only here, after its last use in the metadata. The state path is just a
  // name at this point; write_fake_pregen_state creates the file.
  return CreatedWorkspace{std::move(*manifest), *workspace, child(*workspace, kStateName)};
}

// Writes the whole state document anew on each call, with nothing merged from the earlier one, so
// the caller passes the full progress every time. Status, completed steps and percent are stored
// as given and are not compared with each other; only the total comes from the manifest, as its
// number of steps. Of the safety entries only "cleanShutdown" varies.
Status write_fake_pregen_state(const fs::path& state_path, const PregenJobManifest& manifest, const fs::path& workspace,
                               std::string_view status, std::uint64_t completed_steps, std::uint64_t percent,
                               bool clean_shutdown) {
  const json::Json state{{"schema", "veyra-relief-lab.pregen-state.v1"},
                         {"jobId", manifest.jobId},
                         {"updatedAtEpochMs", unix_ms_or_zero()},
                         {"status", status},
                         {"fakeRunner", true},
                         {"workspaceRoot", display_text(workspace)},
                         {"manifest",
                          {{"minecraftVersion", manifest.minecraftVersion},
                           {"loader", manifest.loader},
                           {"dimension", manifest.dimension},
                           {"worldName", manifest.worldName}}},
                         {"progress",
                          {{"completedSteps", completed_steps},
                           {"totalSteps", static_cast<std::uint64_t>(manifest.steps.size())},
                           {"percent", percent}}},
                         {"safety",
                          {{"launchedExternalProcess", false},
                           {"launchedMinecraft", false},
                           {"launchedNeoForge", false},
                           {"launchedChunky", false},
                           {"mutatedEula", false},
                           {"wroteLiveInstance", false},
                           {"cleanShutdown", clean_shutdown},
                           {"disposableWorkspaceOnly", true}}}};
  if (auto wrote = write_file(state_path, json::dump_pretty_sorted(state)); !wrote) {
    return fail("Could not write fake pregen state " + display_text(state_path) + ": " + wrote.error());
  }
  return {};
}

Result<PreparedPregenWorkspace> prepare_disposable_workspace(const fs::path& manifest_path, const fs::path& test_root) {
  auto created = create_disposable_workspace(manifest_path, test_root);
  if (!created) return fail(created.error());
  // The starting state has no completed steps, 0 percent and no clean shutdown. If this write
  // fails, the marked workspace stays on disk and a new call can use it again.
  if (auto wrote =
          write_fake_pregen_state(created->state_path, created->manifest, created->workspace, "prepared", 0, 0, false);
      !wrote) {
    return fail(wrote.error());
  }
  return PreparedPregenWorkspace{display_text(created->workspace), display_text(created->state_path), "prepared"};
}

}  // namespace vrl::pregen

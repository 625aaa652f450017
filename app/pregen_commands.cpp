// The pregen controller's commands: its documents, a staged runtime job, a
// runtime artifact's digest, the server's EULA and a server folder's scan.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "app/blocking_job.h"
#include "contract/command_contract.h"
#include "contract/command_types_json.h"
#include "platform/utf8.h"
#include "pregen/documents/managed_world_profile.h"
#include "pregen/documents/pregen_control_store.h"
#include "pregen/documents/server_folder_scan.h"
#include "pregen/runner/pregen_eula.h"
#include "pregen/runner/runtime_artifact.h"
#include "pregen/runner/runtime_job.h"

namespace vrl::app {

namespace {

namespace fs = std::filesystem;

// Used by the three document commands. Staged jobs and the EULA commands work from the roaming
// folder instead, so the two groups must not be pointed at each other's root.
Result<fs::path> resolve_app_config_dir(const AppHandle& app) {
  auto folder = app.config_folder();
  if (!folder) return fail("could not resolve app config dir: " + folder.error());
  return folder;
}

CommandReply reply(json::Json value) { return CommandReply(std::move(value)); }

// An environment variable when set and valid UTF-8.
std::optional<std::string> environment_text(const char* name) {
  // A variable that is set but empty still gives a value, an empty string; only an unset or badly
  // encoded one gives none. The text is copied because the environment's own storage can change
  // later.
  const char* value = std::getenv(name);
  if (!value || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace

namespace commands {

// The folder is resolved before the blocking job, so a failure there is answered without taking a
// job. The other commands here that need a folder keep the same order.
CommandResult list_pregen_controller_documents(CommandContext& context, ListPregenControllerDocumentsArgs args) {
  auto folder = resolve_app_config_dir(context.app);
  if (!folder) return fail(folder.error());
  auto ids = run_blocking(context.app.blocking(), "pregen controller list task failed: ", [&] {
    return pregen::list_pregen_documents(*folder, args.kind);
  });
  if (!ids) return fail(ids.error());
  return reply(json::Json(*ids));
}

CommandResult save_pregen_controller_document(CommandContext& context, SavePregenControllerDocumentArgs args) {
  auto folder = resolve_app_config_dir(context.app);
  if (!folder) return fail(folder.error());
  auto saved = run_blocking(context.app.blocking(), "pregen controller save task failed: ", [&] {
    return pregen::save_pregen_document(*folder, args.kind, args.document_id, args.document);
  });
  if (!saved) return fail(saved.error());
  // The answer is the path the store reports for the saved document, as text.
  return reply(json::Json(saved->string()));
}

CommandResult load_pregen_controller_document(CommandContext& context, LoadPregenControllerDocumentArgs args) {
  auto folder = resolve_app_config_dir(context.app);
  if (!folder) return fail(folder.error());
  auto loaded = run_blocking(context.app.blocking(), "pregen controller load task failed: ", [&] {
    return pregen::load_pregen_document(*folder, args.kind, args.document_id);
  });
  if (!loaded) return fail(loaded.error());
  // Two layers are unwrapped here. A failed load has already returned above; a load that succeeded
  // but holds no document is answered with JSON null, so the page can tell "nothing stored" from
  // an error.
  return reply(*loaded ? std::move(**loaded) : json::Json(nullptr));
}

CommandResult stage_managed_pregen_job(CommandContext& context, StageManagedPregenJobArgs args) {
  // The job is staged below the roaming folder, the same root the EULA commands use for a profile.
  auto folder = context.app.roaming_folder();
  if (!folder) return fail(folder.error());
  auto staged = run_blocking(context.app.blocking(), "pregen stage task failed: ", [&] {
    return pregen::write_runtime_job(*folder, args.profile_id, args.job);
  });
  if (!staged) return fail(staged.error());
  return reply(json::Json(staged->string()));
}

CommandResult inspect_runtime_artifact(CommandContext& context, InspectRuntimeArtifactArgs args) {
  // A relative root would be read against the process's working directory, so the same argument
  // could mean different folders. It is refused before the artifact path is resolved.
  if (!fs::path(args.server_root).is_absolute()) return fail("server root must be absolute");
  // The artifact path is resolved against the server root first, and only the resulting path
  // reaches the job. A path that cannot be resolved ends the command before anything is read for
  // the digest.
  auto path = pregen::resolve_under_server_root(args.server_root, args.runtime_artifact);
  if (!path) return fail(path.error());
  auto digest = run_blocking(context.app.blocking(), "runtime artifact inspection failed: ", [&] {
    return pregen::inspect_runtime_artifact_job(*path);
  });
  if (!digest) return fail(digest.error());
  return reply(contract::record_json(contract::RuntimeArtifactDigest{.sha256 = std::move(*digest)}));
}

CommandResult read_pregen_eula_state(CommandContext& context, ReadPregenEulaStateArgs args) {
  auto folder = context.app.roaming_folder();
  if (!folder) return fail(folder.error());
  auto state = run_blocking(context.app.blocking(), "eula state task failed: ", [&] {
    // Only reads the state; the record it answers with has the same form as the one accepting
    // gives, so the page can handle both alike.
    return pregen::read_pregen_eula_state(*folder, args.profile_id);
  });
  if (!state) return fail(state.error());
  return reply(contract::record_json(*state));
}

CommandResult accept_pregen_eula(CommandContext& context, AcceptPregenEulaArgs args) {
  // The flag must be true before anything else happens: a false one returns before the folder is
  // looked up, so no acceptance is recorded.
  if (!args.accepted) return fail("the Minecraft EULA must be accepted by the operator");
  auto folder = context.app.roaming_folder();
  if (!folder) return fail(folder.error());
  auto state = run_blocking(context.app.blocking(), "eula accept task failed: ", [&] {
    return pregen::accept_pregen_eula(*folder, args.profile_id);
  });
  if (!state) return fail(state.error());
  return reply(contract::record_json(*state));
}

CommandResult inspect_pregen_server_folder(CommandContext& context, InspectPregenServerFolderArgs args) {
  // Both variables are read before the job starts, and the job's lambda refers to this local copy.
  // Either may be missing, which is passed on as an empty optional.
  const pregen::JavaSearchEnvironment java{environment_text("JAVA_HOME"), environment_text("PATH")};
  auto scan = run_blocking(context.app.blocking(), "server folder scan task failed: ", [&] {
    return pregen::inspect_server_folder(args.server_root, java);
  });
  if (!scan) return fail(scan.error());
  return reply(contract::record_json(*scan));
}

}  // namespace commands

}  // namespace vrl::app

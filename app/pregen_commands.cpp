#include "app/pregen_commands.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "app/blocking_job.h"
#include "platform/utf8.h"
#include "pregen/managed_world_profile.h"
#include "pregen/pregen_control_store.h"
#include "pregen/pregen_eula.h"
#include "pregen/runtime_artifact.h"
#include "pregen/runtime_job.h"
#include "pregen/server_folder_scan.h"

namespace vrl::app {

template <>
struct ArgDecoder<pregen::PregenDocumentKind> {
  static Result<pregen::PregenDocumentKind> decode(const json::Json& v) {
    if (!v.is_string()) return fail(invalid_type(v, "variant identifier"));
    const std::string& name = v.get_ref<const std::string&>();
    if (auto kind = pregen::kind_from_json_name(name)) return *kind;
    std::string expected;
    for (pregen::PregenDocumentKind kind : pregen::kPregenDocumentKinds) {
      expected += expected.empty() ? "`" : ", `";
      expected += pregen::kind_json_name(kind);
      expected += "`";
    }
    return fail("unknown variant `" + name + "`, expected one of " + expected);
  }
};

namespace {

namespace fs = std::filesystem;

Result<fs::path> resolve_app_config_dir(const AppHandle& app) {
  auto folder = app.config_folder();
  if (!folder) return fail("could not resolve app config dir: " + folder.error());
  return folder;
}

CommandReply reply(json::Json value) { return CommandReply(std::move(value)); }

CommandResult list_pregen_controller_documents(CommandContext& context) {
  auto kind = context.args.required<pregen::PregenDocumentKind>("kind");
  if (!kind) return fail(kind.error());
  auto folder = resolve_app_config_dir(context.app);
  if (!folder) return fail(folder.error());
  auto ids = run_blocking(context.app.blocking(), "pregen controller list task failed: ",
                          [&] { return pregen::list_pregen_documents(*folder, *kind); });
  if (!ids) return fail(ids.error());
  return reply(json::Json(*ids));
}

CommandResult save_pregen_controller_document(CommandContext& context) {
  auto kind = context.args.required<pregen::PregenDocumentKind>("kind");
  if (!kind) return fail(kind.error());
  auto id = context.args.required<std::string>("documentId");
  if (!id) return fail(id.error());
  auto document = context.args.required<json::Json>("document");
  if (!document) return fail(document.error());
  auto folder = resolve_app_config_dir(context.app);
  if (!folder) return fail(folder.error());
  auto saved = run_blocking(context.app.blocking(), "pregen controller save task failed: ",
                            [&] { return pregen::save_pregen_document(*folder, *kind, *id, *document); });
  if (!saved) return fail(saved.error());
  return reply(json::Json(saved->string()));
}

CommandResult load_pregen_controller_document(CommandContext& context) {
  auto kind = context.args.required<pregen::PregenDocumentKind>("kind");
  if (!kind) return fail(kind.error());
  auto id = context.args.required<std::string>("documentId");
  if (!id) return fail(id.error());
  auto folder = resolve_app_config_dir(context.app);
  if (!folder) return fail(folder.error());
  auto loaded = run_blocking(context.app.blocking(), "pregen controller load task failed: ",
                             [&] { return pregen::load_pregen_document(*folder, *kind, *id); });
  if (!loaded) return fail(loaded.error());
  return reply(*loaded ? std::move(**loaded) : json::Json(nullptr));
}

CommandResult stage_managed_pregen_job(CommandContext& context) {
  auto profile_id = context.args.required<std::string>("profileId");
  if (!profile_id) return fail(profile_id.error());
  auto job = context.args.required<json::Json>("job");
  if (!job) return fail(job.error());
  auto folder = context.app.roaming_folder();
  if (!folder) return fail(folder.error());
  auto staged = run_blocking(context.app.blocking(), "pregen stage task failed: ",
                             [&] { return pregen::write_runtime_job(*folder, *profile_id, *job); });
  if (!staged) return fail(staged.error());
  return reply(json::Json(staged->string()));
}

CommandResult inspect_runtime_artifact(CommandContext& context) {
  auto server_root = context.args.required<std::string>("serverRoot");
  if (!server_root) return fail(server_root.error());
  auto artifact = context.args.required<std::string>("runtimeArtifact");
  if (!artifact) return fail(artifact.error());
  if (!fs::path(*server_root).is_absolute()) return fail("server root must be absolute");
  auto path = pregen::resolve_under_server_root(*server_root, *artifact);
  if (!path) return fail(path.error());
  auto digest = run_blocking(context.app.blocking(), "runtime artifact inspection failed: ",
                             [&] { return pregen::inspect_runtime_artifact_job(*path); });
  if (!digest) return fail(digest.error());
  json::Json out = json::Json::object();
  out["sha256"] = *digest;
  return reply(std::move(out));
}

CommandResult read_pregen_eula_state(CommandContext& context) {
  auto profile_id = context.args.required<std::string>("profileId");
  if (!profile_id) return fail(profile_id.error());
  auto folder = context.app.roaming_folder();
  if (!folder) return fail(folder.error());
  auto state = run_blocking(context.app.blocking(), "eula state task failed: ",
                            [&] { return pregen::read_pregen_eula_state(*folder, *profile_id); });
  if (!state) return fail(state.error());
  return reply(state->to_json());
}

CommandResult accept_pregen_eula(CommandContext& context) {
  auto profile_id = context.args.required<std::string>("profileId");
  if (!profile_id) return fail(profile_id.error());
  auto accepted = context.args.required<bool>("accepted");
  if (!accepted) return fail(accepted.error());
  if (!*accepted) return fail("the Minecraft EULA must be accepted by the operator");
  auto folder = context.app.roaming_folder();
  if (!folder) return fail(folder.error());
  auto state = run_blocking(context.app.blocking(), "eula accept task failed: ",
                            [&] { return pregen::accept_pregen_eula(*folder, *profile_id); });
  if (!state) return fail(state.error());
  return reply(state->to_json());
}

// JAVA_HOME when set and valid UTF-8: the folder scan's one Java candidate.
std::optional<std::string> java_home() {
  const char* value = std::getenv("JAVA_HOME");
  if (!value || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

CommandResult inspect_pregen_server_folder(CommandContext& context) {
  auto server_root = context.args.required<std::string>("serverRoot");
  if (!server_root) return fail(server_root.error());
  auto home = java_home();
  auto scan = run_blocking(context.app.blocking(), "server folder scan task failed: ",
                           [&] { return pregen::inspect_server_folder(*server_root, home); });
  if (!scan) return fail(scan.error());
  return reply(scan->to_json());
}

}  // namespace

void register_pregen_commands(CommandTable& table) {
  table.add({"list_pregen_controller_documents", Handling::task, list_pregen_controller_documents});
  table.add({"save_pregen_controller_document", Handling::task, save_pregen_controller_document});
  table.add({"load_pregen_controller_document", Handling::task, load_pregen_controller_document});
  table.add({"stage_managed_pregen_job", Handling::task, stage_managed_pregen_job});
  table.add({"inspect_runtime_artifact", Handling::task, inspect_runtime_artifact});
  table.add({"read_pregen_eula_state", Handling::task, read_pregen_eula_state});
  table.add({"accept_pregen_eula", Handling::task, accept_pregen_eula});
  table.add({"inspect_pregen_server_folder", Handling::task, inspect_pregen_server_folder});
}

}  // namespace vrl::app

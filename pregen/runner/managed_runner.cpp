/*
 * Joins the profile, the launch plan and the runner registry into a launch and a control
 * operation. A launch plans first and passes the plan to the registry; a control word goes to the
 * companion mod through a file, not through the server's input.
 */
#include "pregen/runner/managed_runner.h"

#include <string>

#include "platform/json_io.h"
#include "pregen/documents/managed_world_profile.h"
#include "pregen/runner/runtime_job.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

bool is_control_command(std::string_view command) {
  return contract::enum_from_text<contract::PregenRunnerCommand>(command).has_value();
}

Result<ManagedRunnerStatus> launch_managed_pregen_job(ManagedRunnerRegistry& registry, const fs::path& app_folder,
                                                      std::string_view profile_id) {
  // Planned before the registry is entered, so a failed check leaves the registry's entries
  // untouched.
  auto plan = plan_managed_launch(app_folder, profile_id);
  if (!plan) return fail(plan.error());
  return registry.launch(profile_id, *plan);
}

Status control_managed_pregen_runner(ManagedRunnerRegistry& registry, const fs::path& app_folder,
                                     std::string_view profile_id, std::string_view job_id, std::string_view command) {
  if (!is_control_command(command)) return fail("unsupported managed runner control command");
  auto profile = load_managed_world_profile(app_folder, profile_id);
  if (!profile) return fail(profile.error());
  // Both a server not launched through this registry and one that has exited end the call here,
  // before control.json is written.
  if (auto running = registry.require_running(profile_id); !running) return running;
  json::Json control = json::Json::object();
  control["command"] = std::string(command);
  control["jobId"] = std::string(job_id);
  auto folder = hold_companion_config_folder(profile->server_root, shell::MissingFolders::leave);
  if (!folder) return fail(folder.error());
  return write_json_atomically(*folder, "control.json", control);
}

}  // namespace vrl::pregen

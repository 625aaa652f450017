// The disposable pregen rehearsal's commands (not called by the page):
// validate a job manifest, prepare a disposable workspace from one, plan a
// headless launch in it, summarise the companion mod's progress lines and
// read a pregen state file. Their file work is small and runs in the task.
#include <utility>

#include "contract/command_contract.h"
#include "contract/command_types_json.h"
#include "pregen/documents/disposable_workspace.h"
#include "pregen/documents/headless_launch_plan.h"
#include "pregen/documents/pregen_job_manifest.h"
#include "pregen/documents/pregen_log_summary.h"
#include "pregen/documents/pregen_state_reader.h"
#include "pregen/documents/temp_pregen_manifest.h"

namespace vrl::app {

namespace commands {

CommandResult validate_pregen_job_json(CommandContext&, ValidatePregenJobJsonArgs args) {
  auto copy = pregen::write_temp_pregen_manifest(args.manifest_json);
  if (!copy) return fail(copy.error());
  if (auto manifest = pregen::read_pregen_manifest(*copy); !manifest) return fail(manifest.error());
  return CommandReply(json::Json(nullptr));
}

CommandResult prepare_pregen_workspace_from_json(CommandContext&, PreparePregenWorkspaceFromJsonArgs args) {
  auto copy = pregen::write_temp_pregen_manifest(args.manifest_json);
  if (!copy) return fail(copy.error());
  auto prepared = pregen::prepare_disposable_workspace(*copy, args.test_root);
  if (!prepared) return fail(prepared.error());
  return CommandReply(contract::record_json(*prepared));
}

CommandResult plan_pregen_headless_launch(CommandContext&, PlanPregenHeadlessLaunchArgs args) {
  auto plan = pregen::plan_headless_launch(args.workspace_root, args.java_bin, args.server_jar, args.eula_confirmed);
  if (!plan) return fail(plan.error());
  return CommandReply(contract::record_json(*plan));
}

CommandResult summarize_pregen_log_lines(CommandContext&, SummarizePregenLogLinesArgs args) {
  auto summary = pregen::summarize_pregen_log(args.lines);
  return CommandReply(summary ? contract::record_json(*summary) : json::Json(nullptr));
}

CommandResult read_pregen_state_json(CommandContext&, ReadPregenStateJsonArgs args) {
  auto state = pregen::read_pregen_state_json(args.state_path);
  if (!state) return fail(state.error());
  return CommandReply(std::move(*state));
}

}  // namespace commands

}  // namespace vrl::app

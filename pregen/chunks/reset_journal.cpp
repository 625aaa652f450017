/*
 * Renders the reset journal as JSON text and swaps it in whole through activate_anvil_file, so
 * each call must be given the full list of completed files, not just the new ones.
 */
#include "pregen/chunks/reset_journal.h"

#include "platform/json_io.h"
#include "pregen/chunks/anvil_activation.h"

namespace vrl::pregen {

std::string_view reset_journal_state_text(ResetJournalState state) {
  switch (state) {
    case ResetJournalState::resetting:
      return "resetting";
    case ResetJournalState::completed:
      return "completed";
  }
  // Reached only by a value outside the enumerators, which then reads as unfinished.
  return "resetting";
}

std::string reset_journal_text(std::string_view operation_id, ResetJournalState state,
                               const std::vector<std::string>& completed_files) {
  json::Json journal = json::Json::object();
  journal["completedFiles"] = completed_files;
  journal["operationId"] = std::string(operation_id);
  journal["schema"] = std::string(kResetJournalSchema);
  journal["state"] = std::string(reset_journal_state_text(state));
  return json::dump_pretty(journal);
}

Result<void> write_reset_journal(const shell::HeldFolder& package_folder, std::string_view operation_id,
                                 ResetJournalState state, const std::vector<std::string>& completed_files) {
  // A kill during this swap can leave siblings of journal.json behind, which
  // recover_managed_world_swaps looks for in the package folders.
  return activate_anvil_file(package_folder, "journal.json", reset_journal_text(operation_id, state, completed_files));
}

}  // namespace vrl::pregen

#pragma once
// The reset journal beside an operations package: which backed-up files a
// reset has already replaced. Written for the operator, never read back;
// each write replaces the whole file through an Anvil activation.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/shell/held_folder.h"

namespace vrl::pregen {

inline constexpr std::string_view kResetJournalSchema = "veyra-relief-lab.chunk-reset-journal.v1";

enum class ResetJournalState { resetting, completed };

std::string_view reset_journal_state_text(ResetJournalState state);

// The journal's bytes: keys in byte order, two-space indent, no final newline.
std::string reset_journal_text(std::string_view operation_id, ResetJournalState state,
                               const std::vector<std::string>& completed_files);

// Replaces "journal.json" in the held package folder.
Result<void> write_reset_journal(const shell::HeldFolder& package_folder, std::string_view operation_id,
                                 ResetJournalState state, const std::vector<std::string>& completed_files);

}  // namespace vrl::pregen

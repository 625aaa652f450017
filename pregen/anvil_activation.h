#pragma once
// Swapping new bytes into a live region file (or the reset journal) so that
// a crash at any moment leaves the old content, the new content, or the old
// content moved aside beside the complete new candidate: the candidate is
// written and synced, the live file moved to its previous name, the
// candidate renamed into place and the previous copy deleted.
#include <filesystem>
#include <string_view>

#include "platform/result.h"
#include "platform/shell/durable_write.h"

namespace vrl::pregen {

// The target with its extension replaced by "mca.veyra-candidate" (temp) and
// "mca.veyra-previous" (backup): r.0.0.mca.veyra-candidate,
// journal.mca.veyra-candidate.
shell::DurableSiblings anvil_siblings(const std::filesystem::path& target);

// A previous copy left by a crash between the two renames is the only live
// file when the target is missing: it is moved back first, never deleted.
// A failed rename of the candidate puts the old file back and keeps the
// candidate, which the next activation removes.
// Puts a lone previous copy back under the target's name, as the next
// activation would; a target that is there is left alone.
Result<void> recover_anvil_file(const std::filesystem::path& target);

Result<void> activate_anvil_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace vrl::pregen

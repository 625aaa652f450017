#pragma once
// Swapping new bytes into a live region file (or the reset journal) so that
// the live name exists at every moment and holds the old content or the
// new: the candidate is written and synced, the live file kept at its
// previous name as a hard link (a synced copy where the file system has no
// links), the candidate renamed straight over the live file and the
// previous copy deleted. Every step is taken in the held folder of the
// file (platform/shell/held_folder.h).
#include <filesystem>
#include <string_view>

#include "platform/result.h"
#include "platform/shell/durable_write.h"

namespace vrl::pregen {

// The target with its extension replaced by "mca.veyra-candidate" (temp) and
// "mca.veyra-previous" (backup): r.0.0.mca.veyra-candidate,
// journal.mca.veyra-candidate.
shell::DurableSiblings anvil_siblings(const std::filesystem::path& target);

// Puts right what a stopped activation left beside the file `name`: a lone
// previous copy (an earlier build moved the live file away first) is
// renamed back under the file's name; then, the file being live, any
// previous copy and candidate are deleted.
Result<void> recover_anvil_file(const shell::HeldFolder& folder, const std::filesystem::path& name);

// Recovers first. A failed rename of the candidate leaves the live file as
// it was and keeps the candidate, which the next activation deletes.
Result<void> activate_anvil_file(const shell::HeldFolder& folder, const std::filesystem::path& name,
                                 std::string_view bytes);

}  // namespace vrl::pregen

#pragma once
// Swapping new bytes into a live region file (or the reset journal) so that
// the live name exists at every moment and holds the old content or the
// new: the candidate is written and synced, the live file kept at its
// previous name as a hard link (a synced copy where the file system has no
// links), the candidate renamed straight over the live file and the
// previous copy deleted.
#include <filesystem>
#include <string_view>

#include "platform/result.h"
#include "platform/shell/durable_write.h"

namespace vrl::pregen {

// The target with its extension replaced by "mca.veyra-candidate" (temp) and
// "mca.veyra-previous" (backup): r.0.0.mca.veyra-candidate,
// journal.mca.veyra-candidate.
shell::DurableSiblings anvil_siblings(const std::filesystem::path& target);

// Puts right what a stopped activation left beside the target: a lone
// previous copy (an earlier build moved the live file away first) is
// renamed back under the target's name; then, the target being live, any
// previous copy and candidate are deleted.
Result<void> recover_anvil_file(const std::filesystem::path& target);

// Recovers first. A failed rename of the candidate leaves the live file as
// it was and keeps the candidate, which the next activation deletes.
Result<void> activate_anvil_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace vrl::pregen

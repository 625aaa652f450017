#pragma once
// The passing-backup write of the controller documents and the companion
// mod's job and control files, with the repair its interruption needs: a
// stop between its two renames leaves only "<target>.bak", which holds the
// previous content. Readers and writers put such a lone backup back before
// anything else, so the document neither vanishes nor is later deleted by
// the next write.
#include <filesystem>
#include <string_view>

#include "platform/shell/durable_write.h"

namespace vrl::pregen {

// "<target>.tmp" and "<target>.bak".
shell::DurableSiblings passing_siblings(const std::filesystem::path& target);

// When the target is missing and its backup is a regular file, renames the
// backup to the target. Answers whether it did; a failed rename is a
// `backup` step failure.
shell::DurableResult<bool> restore_lone_backup(const std::filesystem::path& target);
// The same for a backup under another name.
shell::DurableResult<bool> restore_lone_backup(const std::filesystem::path& target,
                                               const std::filesystem::path& backup);

// restore_lone_backup, then the platform's passing-backup replace.
shell::DurableResult<> write_through_passing_backup(const std::filesystem::path& target, std::string_view bytes);

}  // namespace vrl::pregen

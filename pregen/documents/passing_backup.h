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

// When `name` is missing from the held folder and `backup` there is a
// regular file, renames the backup to `name`. Answers whether it did; a
// failed rename is a `backup` step failure.
shell::DurableResult<bool> restore_lone_backup(const shell::HeldFolder& folder, const std::filesystem::path& name,
                                               const std::filesystem::path& backup);
// The same for the passing backup of a file of the program's own, in its
// folder as it is.
shell::DurableResult<bool> restore_lone_backup(const std::filesystem::path& target);

// restore_lone_backup, then the platform's passing-backup replace.
shell::DurableResult<> write_through_passing_backup(const shell::HeldFolder& folder, const std::filesystem::path& name,
                                                    std::string_view bytes);

}  // namespace vrl::pregen

#pragma once
// Puts a folder that was built completely beside its target in the target's
// place in one step, so readers see either the old folder or the new one,
// never a half-built one.
#include <expected>
#include <filesystem>
#include <string>

namespace vrl::shell {

// Afterwards `target` holds what `staged` held. When a target existed, its
// old content is now at `staged` (for the caller to delete); otherwise
// `staged` is gone. On failure both stay as they were; the error is the
// system's text.
std::expected<void, std::string> swap_in_folder(const std::filesystem::path& staged,
                                                const std::filesystem::path& target);

}  // namespace vrl::shell

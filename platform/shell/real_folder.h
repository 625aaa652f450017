#pragma once
// The folders the program makes or writes into inside a folder the user
// named (a server folder, a world). Every folder below that root is looked
// at by its own name, one after the other from the root down, so a symbolic
// link planted at any of them (config, or config/veyra_pregen in it) is
// refused by its path and nothing is made or written through it. The root
// itself is the user's choice and is taken as it is.
#include <expected>
#include <filesystem>
#include <string>

namespace vrl::shell {

enum class MissingFolders {
  make,   // each missing folder is made
  leave,  // the walk stops at the first missing one; a write there fails as it would
};

// `root` joined with `relative` (no root, no ".."), once each folder of
// `relative` that exists is a real folder. The error is "<folder> is a
// symbolic link; refusing to follow it", or the system's text.
std::expected<std::filesystem::path, std::string> real_folder_beneath(const std::filesystem::path& root,
                                                                      const std::filesystem::path& relative,
                                                                      MissingFolders missing);

}  // namespace vrl::shell

#pragma once
// The path of a folder inside a folder the user named, each folder on the
// way checked to be a real one (held_folder.h walks down to it). Its
// callers move to holding the folder itself.
#include <expected>
#include <filesystem>
#include <string>

#include "platform/shell/held_folder.h"

namespace vrl::shell {

// `root` joined with `relative`, once each folder of `relative` that exists
// is a real folder.
std::expected<std::filesystem::path, std::string> real_folder_beneath(const std::filesystem::path& root,
                                                                      const std::filesystem::path& relative,
                                                                      MissingFolders missing);

}  // namespace vrl::shell

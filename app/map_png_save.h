#pragma once
// The map PNG the page rendered, written into the user's Downloads folder
// under a name that never replaces an existing file.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vrl::app {

// The stem the wanted file name gives: its final path component (either
// separator counts), trimmed; every character other than ASCII letters,
// digits, "-", "." and "_" replaced by one "-"; a ".png" ending (any case)
// cut; "." stripped from both ends; "vrl-map" when nothing is left.
std::string map_png_file_stem(std::string_view file_name);

// Checks the text's first block (padding, alphabet, signature), creates the
// folder with its parents, and writes the bytes to stem.png, else
// stem-2.png, stem-3.png, ...: each name is created exclusively, so a file
// that appears meanwhile is never overwritten. The rest of the text is
// decoded while it is written; a part that does not decode removes the file.
// Returns the written file's path.
Result<std::filesystem::path> save_map_png(const std::filesystem::path& downloads, std::string_view file_name,
                                           std::string_view png_base64);

}  // namespace vrl::app

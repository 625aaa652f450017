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

// Checks the text's first block (padding, alphabet, signature) and creates
// the folder with its parents. Then, in the folder held open, writes the
// bytes into a hidden temporary of its own (map_png_temporary.h), decoding
// the rest of the text as it goes, syncs it, and only then gives it the
// first free name of stem.png, stem-2.png, stem-3.png, ...: a rename (or a
// link) that never replaces, so a file that appeared meanwhile keeps its
// name, and a save stopped at any moment leaves no cut image under a name
// the user sees. Where the file system has neither, the image is written
// again into a file made new under the free name and synced before the save
// answers. It waits on no lock. Any failure, a part that does not decode
// among them, removes the temporary. Returns the written file's path.
Result<std::filesystem::path> save_map_png(const std::filesystem::path& downloads, std::string_view file_name,
                                           std::string_view png_base64);

}  // namespace vrl::app

#pragma once
#include <filesystem>

namespace vrl::pregen {

// True when the path (links followed) is a regular file; any error is false.
bool names_regular_file(const std::filesystem::path& path);

}  // namespace vrl::pregen

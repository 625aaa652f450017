#pragma once
// Reading the header tables at the start of a region file, and nothing
// behind them.
#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/result.h"

namespace vrl::pregen {

// The file's first `size` bytes, fewer when the file is shorter; a failed
// open or read gives the system's text.
Result<std::string> read_file_start(const std::filesystem::path& path, std::size_t size);

}  // namespace vrl::pregen

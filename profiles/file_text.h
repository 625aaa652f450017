#pragma once
// Whole small files read as text, with a cap on their size.
#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/result.h"

namespace vrl::profiles {

// The file's bytes; fails with the system's text, or when the file holds more
// than max_bytes.
Result<std::string> read_file_capped(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace vrl::profiles

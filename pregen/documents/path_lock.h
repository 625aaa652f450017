#pragma once
// One writer (or reader) at a time per file path within the program: the
// page can send two saves of one document close together, and a load must
// not meet a save half-way between its renames.
#include <filesystem>
#include <mutex>

namespace vrl::pregen {

// Held for as long as the returned lock lives. Paths are compared as given.
std::unique_lock<std::mutex> lock_path(const std::filesystem::path& path);

}  // namespace vrl::pregen

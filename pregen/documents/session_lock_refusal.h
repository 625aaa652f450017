#pragma once
// What the user reads when a world's session.lock cannot be opened for
// writing: a world the program may not write (a read-only file system, no
// write permission) is said to be read-only; any other failure counts as a
// game or server holding the world. A link at session.lock is refused by
// name.
#include <filesystem>
#include <string>
#include <string_view>

namespace vrl::pregen {

inline constexpr std::string_view kWorldRunning = "managed world appears to be running; session.lock is held";

// `open_error` is the errno of the failed open (or creation) of session.lock.
std::string session_lock_refusal(const std::filesystem::path& world_root, int open_error);

}  // namespace vrl::pregen

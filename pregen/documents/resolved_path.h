#pragma once
// Paths as the operating system resolves them (links followed, "." and ".."
// gone: realpath), the component-wise "lies under" test, and the text a path
// is shown as.
#include <filesystem>
#include <string>

#include "platform/result.h"

namespace vrl::pregen {

// The resolved form of an existing path; the error is the system's text.
Result<std::filesystem::path> resolve_existing(const std::filesystem::path& path);

// The resolved form of a path whose last components may not exist yet: its
// longest existing start resolved, the rest joined on. A link that leads
// nowhere does not resolve; the error is the system's text.
Result<std::filesystem::path> resolve_as_far_as_exists(const std::filesystem::path& path);

// True when every component of `root` begins `path` (the root itself too).
bool lies_under(const std::filesystem::path& path, const std::filesystem::path& root);

// The path's text, every sequence that is not UTF-8 shown as U+FFFD.
std::string display_text(const std::filesystem::path& path);

}  // namespace vrl::pregen

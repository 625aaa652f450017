#include "pregen/documents/resolved_path.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/utf8.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

// realpath, with the errno of its failure in `error`.
std::optional<fs::path> real_path(const fs::path& path, int& error) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  error = resolved ? 0 : errno;
  if (!resolved) return std::nullopt;
  return fs::path(resolved.get());
}

}  // namespace

Result<fs::path> resolve_existing(const fs::path& path) {
  int error = 0;
  auto resolved = real_path(path, error);
  if (!resolved) return fail(std::strerror(error));
  return *resolved;
}

Result<fs::path> resolve_as_far_as_exists(const fs::path& path) {
  fs::path start = path;
  fs::path rest;
  for (;;) {
    int error = 0;
    if (auto resolved = real_path(start, error)) return (*resolved / rest).lexically_normal();
    struct stat info {};
    // Something is there (a link to nothing), or the start cannot be looked
    // at: no folder further up can tell where it leads.
    if (error != ENOENT || ::lstat(start.c_str(), &info) == 0 || !start.has_relative_path()) {
      return fail(std::strerror(error));
    }
    rest = rest.empty() ? start.filename() : start.filename() / rest;
    start = start.has_parent_path() ? start.parent_path() : fs::path(".");
  }
}

bool lies_under(const fs::path& path, const fs::path& root) {
  auto part = path.begin();
  for (const fs::path& root_part : root) {
    if (root_part.empty()) continue;  // a trailing separator
    if (part == path.end() || *part != root_part) return false;
    ++part;
  }
  return true;
}

std::string display_text(const fs::path& path) { return utf8_text_lossy(path.string()); }

}  // namespace vrl::pregen

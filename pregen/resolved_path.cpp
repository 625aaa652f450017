/*
 * Turns an existing path into its link-free absolute form, tests containment by path components,
 * and makes paths printable.
 */
#include "pregen/resolved_path.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/utf8.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

Result<fs::path> resolve_existing(const fs::path& path) {
  // Given a null buffer, realpath allocates the result with malloc, so free has to release it.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return fail(std::strerror(errno));
  return fs::path(resolved.get());
}

bool lies_under(const fs::path& path, const fs::path& root) {
  auto part = path.begin();
  for (const fs::path& root_part : root) {
    if (root_part.empty()) continue;  // a trailing separator
    // Whole components are compared, so /srv/world2 is not under /srv/world, while /srv/world
    // itself is.
    if (part == path.end() || *part != root_part) return false;
    ++part;
  }
  return true;
}

std::string display_text(const fs::path& path) { return utf8_text_lossy(path.string()); }

}  // namespace vrl::pregen

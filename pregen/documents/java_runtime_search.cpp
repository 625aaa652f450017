/*
 * Tries JAVA_HOME and then PATH from left to right, asking names_regular_file about each candidate
 * and stopping at the first match. It reads only the environment it is given, not the process's
 * own.
 */
#include "pregen/documents/java_runtime_search.h"

#include <unistd.h>

#include <ranges>
#include <string_view>

#include "pregen/documents/file_kind.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

std::optional<fs::path> find_java_runtime(const JavaSearchEnvironment& environment) {
  // A set JAVA_HOME without a regular bin/java is no failure; the search goes on to PATH.
  if (environment.java_home) {
    const fs::path java = fs::path(*environment.java_home) / "bin" / "java";
    if (names_regular_file(java)) return java;
  }
  if (!environment.path) return std::nullopt;
  for (const auto entry : std::views::split(*environment.path, ':')) {
    const fs::path folder(std::string_view(entry.begin(), entry.end()));
    // Also drops empty entries: "/a::bin:/b" tries only /a/java and /b/java.
    if (!folder.is_absolute()) continue;
    const fs::path java = folder / "java";
    if (names_regular_file(java) && access(java.c_str(), X_OK) == 0) return java;
  }
  return std::nullopt;
}

}  // namespace vrl::pregen

#pragma once
// The Java runtime the world setup offers for a server: bin/java under
// JAVA_HOME, else the first executable `java` in PATH's folders.
#include <filesystem>
#include <optional>
#include <string>

namespace vrl::pregen {

// The environment as the caller read it; none where a variable is unset.
struct JavaSearchEnvironment {
  std::optional<std::string> java_home{};
  std::optional<std::string> path{};
};

// JAVA_HOME's bin/java when it is a regular file; else the first PATH folder
// whose `java` is an executable regular file. Relative PATH entries are
// passed over: the server is started from an absolute path. The found path
// is kept as found (a link such as /usr/bin/java is not resolved).
std::optional<std::filesystem::path> find_java_runtime(const JavaSearchEnvironment& environment);

}  // namespace vrl::pregen

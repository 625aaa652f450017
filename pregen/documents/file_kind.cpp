/*
 * Asks stat for the type behind a path, so folders, devices and pipes answer false.
 */
#include "pregen/documents/file_kind.h"

#include <sys/stat.h>

namespace vrl::pregen {

bool names_regular_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace vrl::pregen

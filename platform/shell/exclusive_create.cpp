#include "platform/shell/exclusive_create.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace vrl::shell {

namespace fs = std::filesystem;

namespace {

// Enough other names that only a folder filled on purpose runs out of them,
// and few enough that removing every leftover costs a handful of calls.
constexpr int kOtherNames = 16;

fs::path other_name(const fs::path& planned, int number) {
  return fs::path(planned.native() + "." + std::to_string(number));
}

}  // namespace

std::expected<int, int> create_exclusive(const fs::path& path, mode_t mode) {
  for (;;) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0) return fd;
    if (errno != EINTR) return std::unexpected(errno);
  }
}

std::expected<CreatedFile, int> create_unique(const fs::path& planned, mode_t mode) {
  for (int number = 0;; ++number) {
    fs::path name = number == 0 ? planned : other_name(planned, number);
    auto created = create_exclusive(name, mode);
    if (created) return CreatedFile{*created, std::move(name)};
    if (created.error() != EEXIST || number == kOtherNames) return std::unexpected(created.error());
  }
}

void remove_leftovers(const fs::path& planned) {
  ::unlink(planned.c_str());
  for (int number = 1; number <= kOtherNames; ++number) ::unlink(other_name(planned, number).c_str());
}

}  // namespace vrl::shell

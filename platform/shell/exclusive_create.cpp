#include "platform/shell/exclusive_create.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>

namespace vrl::shell {

namespace fs = std::filesystem;

namespace {

// Enough tries that only a folder filled on purpose runs out of names.
constexpr int kOtherNameTries = 16;

std::uint32_t random_word() {
  std::uint32_t word = 0;
  if (::getrandom(&word, sizeof word, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof word)) return word;
  static thread_local std::mt19937 fallback{std::random_device{}()};
  return static_cast<std::uint32_t>(fallback());
}

fs::path other_name(const fs::path& planned) {
  char suffix[10];
  std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random_word()));
  return fs::path(planned.native() + suffix);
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
  fs::path name = planned;
  for (int attempt = 0;; ++attempt) {
    auto created = create_exclusive(name, mode);
    if (created) return CreatedFile{*created, std::move(name)};
    if (created.error() != EEXIST || attempt == kOtherNameTries) return std::unexpected(created.error());
    name = other_name(planned);
  }
}

}  // namespace vrl::shell

#pragma once
// A file system small enough for a test to fill: a tmpfs of a few pages,
// mounted in a forked child's own mount namespace (inside a user namespace
// of its own where the test is not root), so nothing outside the child ever
// sees it.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/test_support/child_answer.h"

namespace vrl::testing {

namespace small_file_system_detail {

inline bool write_text(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// This process alone in a mount namespace where it may mount, as root of
// a user namespace of its own where it is not root.
inline bool own_mount_namespace() {
  if (::geteuid() == 0) return ::unshare(CLONE_NEWNS) == 0;
  const std::string uid = std::to_string(::geteuid());
  const std::string gid = std::to_string(::getegid());
  return ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && write_text("/proc/self/setgroups", "deny") &&
         write_text("/proc/self/uid_map", "0 " + uid + " 1") && write_text("/proc/self/gid_map", "0 " + gid + " 1");
}

}  // namespace small_file_system_detail

// What `check` answers in a forked child that has a tmpfs of `bytes` (whole
// pages) mounted at the empty folder `at`; none where this system lets no
// such file system be mounted (the test then skips).
inline std::optional<std::string> answer_on_small_file_system(const std::filesystem::path& at, std::size_t bytes,
                                                              const std::function<std::string()>& check) {
  return answer_in_child(
      [&] {
        const std::string size = "size=" + std::to_string(bytes);
        return small_file_system_detail::own_mount_namespace() &&
               ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) == 0;
      },
      check);
}

}  // namespace vrl::testing

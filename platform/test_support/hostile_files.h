#pragma once
// What a downloaded world, server folder or instance may hold where the
// program expects a small regular file: a link to an endless device, a FIFO
// that nobody writes, a sparse file larger than the file's cap.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vrl::testing {

enum class HostileFile { link_to_dev_zero, fifo_without_writer, sparse_over_cap };

inline constexpr HostileFile kHostileFiles[] = {HostileFile::link_to_dev_zero, HostileFile::fifo_without_writer,
                                                HostileFile::sparse_over_cap};

inline std::string hostile_file_name(HostileFile kind) {
  switch (kind) {
    case HostileFile::link_to_dev_zero:
      return "link to /dev/zero";
    case HostileFile::fifo_without_writer:
      return "FIFO without a writer";
    case HostileFile::sparse_over_cap:
      return "sparse file over the cap";
  }
  return "?";
}

// Puts the kind at `path` (its folder must exist). A sparse file is one hole
// of `sparse_bytes` with `start` written at its beginning; nothing else of it
// takes space on the disk.
inline void plant_hostile_file(const std::filesystem::path& path, HostileFile kind, std::uint64_t sparse_bytes,
                               std::string_view start = {}) {
  switch (kind) {
    case HostileFile::link_to_dev_zero:
      std::filesystem::create_symlink("/dev/zero", path);
      return;
    case HostileFile::fifo_without_writer:
      if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("cannot make a FIFO at " + path.string());
      return;
    case HostileFile::sparse_over_cap: {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      const bool made = fd >= 0 && ::write(fd, start.data(), start.size()) == static_cast<ssize_t>(start.size()) &&
                        ::ftruncate(fd, static_cast<off_t>(sparse_bytes)) == 0;
      if (fd >= 0) ::close(fd);
      if (!made) throw std::runtime_error("cannot make a sparse file at " + path.string());
      return;
    }
  }
}

}  // namespace vrl::testing

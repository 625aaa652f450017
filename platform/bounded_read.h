#pragma once
// Reading a file that the user or a download supplies (worlds, server
// folders, instances, documents, caches). The file is opened without
// blocking, so a FIFO cannot stall the open; anything but a regular file (a
// FIFO, a device, a socket, a folder, or a link to one) is refused; a file
// larger than the cap of its kind is refused by its size before a byte is
// read or hashed; and the reads stop at the cap, so a file that grows while
// it is read is refused rather than read without end.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>

namespace vrl {

enum class BoundedReadFault {
  cannot_open,       // the open failed (missing, no permission, a link loop)
  not_regular_file,  // a FIFO, device, socket or folder
  too_large,         // larger than the cap, by its size or by what the reads found
  cannot_read,       // a read failed
};

struct BoundedReadError {
  BoundedReadFault fault;
  std::filesystem::path path;
  std::string cause;     // without the path: the system's text, or the refusal
  int system_error = 0;  // errno of a failed open or read, else 0

  // The text for a message that does not name the file itself: the system's
  // text of a failed open or read alone, as the callers always showed it; a
  // refusal with the path in front.
  std::string message() const;
};

template <typename T>
using BoundedResult = std::expected<T, BoundedReadError>;

// What is done with a symbolic link at an entry's own name.
enum class Links {
  as_links,  // the link itself is looked at (lstat), and never opened through
  followed,  // the link is looked or opened through (stat, open)
};

// One open outside file, read through its cap.
class BoundedFile {
 public:
  static BoundedResult<BoundedFile> open(const std::filesystem::path& path, std::uint64_t max_bytes);
  // `name` relative to the folder open at `folder` (openat(2)); `shown`
  // names the file in errors. With Links::as_links a link at `name` is
  // refused (ELOOP), never read through.
  static BoundedResult<BoundedFile> open_at(int folder, const std::filesystem::path& name,
                                            const std::filesystem::path& shown, std::uint64_t max_bytes,
                                            Links links = Links::followed);

  BoundedFile(BoundedFile&& other) noexcept;
  BoundedFile& operator=(BoundedFile&& other) noexcept;
  BoundedFile(const BoundedFile&) = delete;
  BoundedFile& operator=(const BoundedFile&) = delete;
  ~BoundedFile();

  // The size the file had when it was opened (never above the cap).
  std::uint64_t size() const { return size_; }

  // Up to `capacity` further bytes into `buffer`; 0 at the end. Fails once
  // the file has given more than the cap.
  BoundedResult<std::size_t> read_some(char* buffer, std::size_t capacity);
  // Everything left, within the cap.
  BoundedResult<std::string> read_rest();
  // The next `count` bytes, fewer at the end of the file.
  BoundedResult<std::string> read_up_to(std::size_t count);
  // The open file, for the caller's own calls on it (its attributes); it
  // stays this object's.
  int descriptor() const { return fd_; }
  // Hands the descriptor over to a reader of its own (a library reading
  // through it); the caller closes it.
  int release();

 private:
  BoundedFile(int fd, std::filesystem::path path, const struct stat& info, std::uint64_t max_bytes)
      : fd_(fd), path_(std::move(path)), size_(static_cast<std::uint64_t>(info.st_size)), max_bytes_(max_bytes) {}
  void close();

  int fd_ = -1;
  std::filesystem::path path_;
  std::uint64_t size_ = 0;
  std::uint64_t max_bytes_ = 0;
  std::uint64_t read_ = 0;
};

// The whole file, at most max_bytes.
BoundedResult<std::string> read_bounded_file(const std::filesystem::path& path, std::uint64_t max_bytes);

// The first `count` bytes (fewer when the file is shorter) of a file of at
// most max_bytes.
BoundedResult<std::string> read_bounded_file_start(const std::filesystem::path& path, std::size_t count,
                                                   std::uint64_t max_bytes);

}  // namespace vrl

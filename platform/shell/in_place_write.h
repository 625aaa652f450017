#pragma once
// A settings file the program rewrites where it lies: its text read and the
// new text written into the file itself, through one descriptor, as writing
// the file does. The file keeps its inode, so its other names, owner, group,
// ACL and attributes stay, and its bits are what the kernel leaves on a
// write; the answer is the one an open for writing gives (a file the
// program's user may not write is refused, a lease on it is waited for).
//
// The new text goes in over the old, padded with line feeds to the old
// length, and only once that is on the disk is the file cut to the new
// text's length: a stop between two calls leaves the old text or the new
// lines, then empty ones. A stop inside the one write of a file larger than
// a page can leave the start of the new text before the rest of the old:
// the kernel copies a write page by page.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/shell/held_folder.h"

namespace vrl::shell {

enum class InPlaceFailure {
  system,            // the system refused a step; the error is its errno
  link,              // a symbolic link has the name; it is never followed
  not_regular_file,  // a FIFO, device or socket has the name; it is never opened
  too_large,         // larger than the cap; `size` is what it has or gave
  interrupted,       // a test stopped the write there (durable_write_points.h)
};

struct InPlaceError {
  InPlaceFailure kind;
  int error = 0;           // the errno, for `system`
  std::uint64_t size = 0;  // the bytes found, for `too_large`
};

class InPlaceFile {
 public:
  // `name` in `folder`, open for reading and writing, or made when nothing
  // has the name (0666 less the umask). Only a regular file of at most
  // `max_bytes` is opened: what has the name is looked at first without
  // opening it, and exactly that file is opened, so a FIFO or device put
  // there never stalls nor gets the open. The open is the kernel's own
  // judgement of whether the program's user may read and write the file,
  // ACL included (EACCES where not), and it waits as any open for writing
  // waits (the break of another's lease). A folder fails with EISDIR.
  static std::expected<InPlaceFile, InPlaceError> open(const HeldFolder& folder, const std::filesystem::path& name,
                                                       std::uint64_t max_bytes);

  InPlaceFile(InPlaceFile&& other) noexcept;
  InPlaceFile& operator=(InPlaceFile&& other) noexcept;
  InPlaceFile(const InPlaceFile&) = delete;
  InPlaceFile& operator=(const InPlaceFile&) = delete;
  ~InPlaceFile();

  // The file's whole text, within the cap.
  std::expected<std::string, InPlaceError> read_text();

  // Puts `text` in place of the whole content, synced. Where the text is
  // longer than the file, the space it needs is reserved first wherever the
  // file system can reserve it, so a full disk or quota fails the write
  // before any of the old text is overwritten. Only once: the file is closed
  // after.
  std::expected<void, InPlaceError> write_text(std::string_view text);

 private:
  InPlaceFile(int fd, std::uint64_t max_bytes) : fd_(fd), max_bytes_(max_bytes) {}
  int fd_ = -1;
  std::uint64_t max_bytes_ = 0;
};

}  // namespace vrl::shell

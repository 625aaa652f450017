#pragma once
// New text written into an existing file itself, for a file the program must
// leave exactly as it is but for its text where no replacement can be given
// all it has (durable_write.h): its other names, its owner, group,
// permissions, ACL and attributes stay, as they stay when a file is opened
// and written. Only the file that was read is written: whatever took its
// name since gets nothing.
//
// A stop at any moment leaves the old text or the new lines, never old lines
// after the new text: the new text goes in over the old, padded with line
// feeds to the old length, and only once that is on the disk is the file cut
// to the new text's length. A stop between leaves the new lines followed by
// empty ones.
#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <string_view>

#include "platform/shell/held_folder.h"

namespace vrl::shell {

enum class InPlaceFailure {
  system,             // the system refused a step; the error is its errno
  not_the_file_read,  // another entry has the file's name now
  interrupted,        // a test stopped the write there (durable_write_points.h)
};

struct InPlaceError {
  InPlaceFailure kind;
  int error = 0;  // the errno, for `system`
};

class InPlaceFile {
 public:
  // `name` in `folder`, open for writing, when it is still the file that was
  // read (`read`: its status then; the same device and inode). The open is
  // the kernel's own judgement of whether the program's user may write it,
  // ACL included (EACCES where not). A link at the name is refused (ELOOP),
  // never written through; a FIFO with no reader fails with ENXIO, a folder
  // with EISDIR; another file, or a FIFO or device that opens, is
  // `not_the_file_read` and gets nothing.
  static std::expected<InPlaceFile, InPlaceError> open(const HeldFolder& folder, const std::filesystem::path& name,
                                                       const struct stat& read);

  InPlaceFile(InPlaceFile&& other) noexcept;
  InPlaceFile& operator=(InPlaceFile&& other) noexcept;
  InPlaceFile(const InPlaceFile&) = delete;
  InPlaceFile& operator=(const InPlaceFile&) = delete;
  ~InPlaceFile();

  // Puts `text` (lines ended by line feeds) in place of the whole content,
  // synced. Only once: the file is closed after.
  std::expected<void, InPlaceError> write_text(std::string_view text);

 private:
  explicit InPlaceFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace vrl::shell

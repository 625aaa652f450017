/*
 * Reads a line byte by byte, counting every byte but keeping a bounded number, then settles
 * carriage return, length and encoding in that order.
 */
#include "diagnostics/host_line_reader.h"

#include <cerrno>
#include <cstring>

#include "platform/utf8.h"

namespace vrl::diagnostics {

Result<HostLine> read_host_line(std::FILE* input, std::size_t max_bytes) {
  HostLine line;
  // One byte more than the limit may be a carriage return before the feed.
  const std::size_t keep_limit = max_bytes + 1;
  bool read_any = false;
  errno = 0;
  int last = EOF;
  for (int c; (c = getc_unlocked(input)) != EOF; last = c) {
    read_any = true;
    if (c == '\n') break;
    ++line.length;
    if (line.length <= keep_limit) line.text.push_back(static_cast<char>(c));
  }
  if (std::ferror(input)) return fail(std::strerror(errno != 0 ? errno : EIO));
  // An empty line has read its feed, so only a true end gets here.
  if (!read_any) return HostLine{};
  // With a limit of 4, "abcd" plus a return counts 5, drops to 4 and passes; "abcde" is too long.
  if (last == '\r') {
    if (line.length <= keep_limit) line.text.pop_back();
    --line.length;
  }
  if (line.length > max_bytes) {
    line.kind = HostLine::Kind::too_long;
    line.text.clear();
    line.text.shrink_to_fit();
    return line;
  }
  if (!is_valid_utf8(line.text)) return fail("stream did not contain valid UTF-8");
  line.kind = HostLine::Kind::line;
  return line;
}

}  // namespace vrl::diagnostics

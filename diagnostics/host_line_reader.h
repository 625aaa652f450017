#pragma once
// Reads the host's request lines from a stream, each bounded: a line longer
// than the limit is not kept but skipped to its line feed, so one oversized
// line costs no memory and the next line is read as usual.
#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/result.h"

namespace vrl::diagnostics {

struct HostLine {
  enum class Kind { line, too_long, end } kind = Kind::end;
  // The line without its line feed and the one carriage return before it.
  std::string text;
  // The bytes of a too_long line, its line feed and carriage return excluded.
  std::size_t length = 0;
};

// The next line of `input`; a line of more than `max_bytes` is too_long. A
// failing read or a kept line that is not UTF-8 fails with the cause.
Result<HostLine> read_host_line(std::FILE* input, std::size_t max_bytes);

}  // namespace vrl::diagnostics

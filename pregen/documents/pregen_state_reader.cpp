/*
 * Reads a size-limited state file, checks its encoding and parses it, with the path in every
 * error.
 */
#include "pregen/documents/pregen_state_reader.h"

#include "platform/bounded_read.h"
#include "platform/json_io.h"
#include "platform/utf8.h"

namespace vrl::pregen {

Result<json::Json> read_pregen_state_json(const std::string& state_path) {
  auto bytes = read_bounded_file(state_path, kMaxPregenStateBytes);
  if (!bytes) return fail("Could not read pregen state " + state_path + ": " + bytes.error().message());
  // Checked before parsing, so that bad bytes count as a read failure and not as a JSON one.
  if (!is_valid_utf8(*bytes)) {
    return fail("Could not read pregen state " + state_path + ": stream did not contain valid UTF-8");
  }
  json::ParseLimits limits;
  limits.max_bytes = kMaxPregenStateBytes;
  limits.refuse_byte_order_mark = true;
  auto parsed = json::parse(*bytes, limits);
  if (!parsed) return fail("Could not parse pregen state " + state_path + ": " + parsed.error());
  return parsed;
}

}  // namespace vrl::pregen

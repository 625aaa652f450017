/*
 * Finds the server folder through the managed profile, then reads and parses the status document
 * there within a size bound.
 */
#include "pregen/runner/managed_pregen_status.h"

#include "platform/bounded_read.h"
#include "platform/json_io.h"
#include "pregen/documents/file_kind.h"
#include "pregen/documents/managed_world_profile.h"
#include "pregen/runner/runtime_job.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

Result<json::Json> read_managed_pregen_status(const fs::path& app_folder, std::string_view profile_id) {
  auto profile = load_managed_world_profile(app_folder, profile_id);
  if (!profile) return fail(profile.error());
  const fs::path file = companion_config_folder(profile->server_root) / "status.json";
  // Null is a successful answer, so a caller can tell that there is no status yet from a file that
  // could not be read or parsed.
  if (!names_regular_file(file)) return json::Json(nullptr);
  auto text = read_bounded_file(file, kMaxStatusDocumentBytes);
  if (!text) return fail(text.error().message());
  json::ParseLimits limits;
  limits.refuse_byte_order_mark = true;
  auto value = json::parse(*text, limits);
  if (!value) return fail("invalid managed pregen status: " + value.error());
  return std::move(*value);
}

}  // namespace vrl::pregen

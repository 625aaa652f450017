#pragma once
// The copy of a caller's manifest text that the manifest reader reads: a new
// file "pregen-job-<ms>.json" in "veyra-relief-lab/pregen-manifests" of the
// temporary folder. The folders are private to this user (0700, never a
// link); the file is created new and never written through a link, and a
// name already taken (two calls in one millisecond) gives the next free
// "pregen-job-<ms>-<n>.json", so each caller reads its own text.
#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace vrl::pregen {

// In the system's temporary folder (TMPDIR, else /tmp).
Result<std::filesystem::path> write_temp_pregen_manifest(std::string_view text);

// The same under `temp_root`.
Result<std::filesystem::path> write_temp_pregen_manifest_in(const std::filesystem::path& temp_root,
                                                            std::string_view text);

}  // namespace vrl::pregen

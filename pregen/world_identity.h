#pragma once
// The checks made before the program writes into a managed world, starts a
// server on it or reads its chunks: the world is there and no game or
// server holds it open, and its level.dat is the one registered.
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/json_fwd.h"
#include "platform/result.h"

namespace vrl::pregen {

// SHA-256 of the whole file as 64 lower-case hex digits; a file that is not
// a regular one, or larger than max_bytes, is refused before it is hashed.
Result<std::string> sha256_file(const std::filesystem::path& path, std::uint64_t max_bytes);

// level.dat is a regular file and session.lock, when present, can be opened
// for writing (else session_lock_refusal's text) and is not locked by another
// process. Changes nothing on disk.
Status check_managed_world_identity(const std::filesystem::path& world_root);

// The profile's "fingerprint" equals the SHA-256 of the world's level.dat.
Status check_managed_world_fingerprint(const json::Json& profile, const std::filesystem::path& world_root);

}  // namespace vrl::pregen

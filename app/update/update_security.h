#pragma once
// The three small operations the updater leans on: the channel's detached
// signature check, the streamed SHA-256 of a file, and the write of a file
// that must not exist yet.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vrl::update {

// `public_key` is the channel's minisign key in its base64 form. Only
// prehashed signatures of that key whose trusted comment verifies pass.
Status verify_update_signature(std::string_view public_key, std::string_view content, std::string_view signature);
// The same check over the content's BLAKE2b-512 digest (minisign::ContentDigest),
// so a package can be verified without holding it whole.
Status verify_update_signature_digest(std::string_view public_key, const std::array<std::uint8_t, 64>& content_digest,
                                      std::string_view signature);

struct FileDigest {
  std::uint64_t bytes = 0;
  std::string sha256;  // lower-case hex
};

// Read in blocks of 128 KiB through one buffer.
Result<FileDigest> hash_file_sha256(const std::filesystem::path& path);

// Written to disk before it returns; an existing entry is never opened.
Status write_new_file_synced(const std::filesystem::path& path, std::string_view content);

}  // namespace vrl::update

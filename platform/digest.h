#pragma once
// MD5, SHA-1 and SHA-256 digests (OpenSSL underneath).
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/bounded_read.h"

namespace vrl::digest {

std::array<std::uint8_t, 16> md5(std::string_view bytes);
std::array<std::uint8_t, 32> sha256(std::string_view bytes);
std::string to_hex(const std::uint8_t* bytes, std::size_t size);
std::string sha256_hex(std::string_view bytes);
std::string md5_hex(std::string_view bytes);
// Only to check a download against a checksum its server publishes.
std::string sha1_hex(std::string_view bytes);

enum class Algorithm { md5, sha256 };

// The lower-case hex digest of a whole file of at most max_bytes, streamed
// through one buffer of block_bytes, so the file's size does not raise
// memory use. The file is opened as every outside file is: a FIFO or device
// is refused without waiting, and a file over the cap before it is hashed.
std::expected<std::string, BoundedReadError> file_hex(Algorithm algorithm, const std::filesystem::path& path,
                                                      std::size_t block_bytes, std::uint64_t max_bytes);
// The same over a file already opened (as an entry of a held folder).
std::expected<std::string, BoundedReadError> file_hex(Algorithm algorithm, BoundedFile& file, std::size_t block_bytes);

// A SHA-256 fed piece by piece, for bytes that pass through on their way
// elsewhere (a copy hashed while it is written).
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  void update(std::string_view bytes);
  // Lower-case hex; the stream is spent afterwards.
  std::string hex_digest();

 private:
  void* context_;
};

}  // namespace vrl::digest

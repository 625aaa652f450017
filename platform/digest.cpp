/*
 * Computes digests with OpenSSL in three ways: in one call over bytes in memory, in blocks over a
 * BoundedFile, and piece by piece through Sha256Stream. The hex forms all go through to_hex. The
 * stream expects its updates first and then a single hex_digest.
 */
#include "platform/digest.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace vrl::digest {

namespace {
// N must be the digest length of kind, since OpenSSL writes that many bytes into out whatever N
// is: 16 for MD5, 20 for SHA-1, 32 for SHA-256.
template <std::size_t N>
std::array<std::uint8_t, N> evp_digest(const EVP_MD* kind, std::string_view bytes) {
  std::array<std::uint8_t, N> out{};
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), out.data(), &size, kind, nullptr);
  return out;
}
}  // namespace

std::array<std::uint8_t, 16> md5(std::string_view bytes) { return evp_digest<16>(EVP_md5(), bytes); }

std::array<std::uint8_t, 32> sha256(std::string_view bytes) { return evp_digest<32>(EVP_sha256(), bytes); }

std::string to_hex(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // High half first: the byte 0xAF gives 10 and 15, so "af".
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  auto d = sha256(bytes);
  return to_hex(d.data(), d.size());
}

std::string md5_hex(std::string_view bytes) {
  auto d = md5(bytes);
  return to_hex(d.data(), d.size());
}

std::string sha1_hex(std::string_view bytes) {
  auto d = evp_digest<20>(EVP_sha1(), bytes);
  return to_hex(d.data(), d.size());
}

std::expected<std::string, BoundedReadError> file_hex(Algorithm algorithm, const std::filesystem::path& path,
                                                      std::size_t block_bytes, std::uint64_t max_bytes) {
  auto file = BoundedFile::open(path, max_bytes);
  if (!file) return std::unexpected(std::move(file.error()));
  return file_hex(algorithm, *file, block_bytes);
}

// Hashing starts at the file's current position, so bytes read from it earlier are not part of the
// digest.
std::expected<std::string, BoundedReadError> file_hex(Algorithm algorithm, BoundedFile& file, std::size_t block_bytes) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(context.get(), algorithm == Algorithm::md5 ? EVP_md5() : EVP_sha256(), nullptr);
  // A buffer of size 0 would make read_some return 0, which the loop takes for the end of the
  // file.
  std::vector<char> buffer(block_bytes == 0 ? 1 : block_bytes);
  for (;;) {
    auto got = file.read_some(buffer.data(), buffer.size());
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) break;
    EVP_DigestUpdate(context.get(), buffer.data(), *got);
  }
  // Room for the longest digest OpenSSL has; size then tells how many bytes were written, 16 or 32
  // here.
  std::uint8_t out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(context.get(), out, &size);
  return to_hex(out, size);
}

Sha256Stream::Sha256Stream() : context_(EVP_MD_CTX_new()) {
  EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha256(), nullptr);
}

Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void Sha256Stream::update(std::string_view bytes) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), bytes.data(), bytes.size());
}

// Finalising ends the context's computation, so no update or second hex_digest may follow.
std::string Sha256Stream::hex_digest() {
  std::uint8_t out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), out, &size);
  return to_hex(out, size);
}

}  // namespace vrl::digest

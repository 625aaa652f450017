#include "platform/digest.h"

#include <openssl/evp.h>

namespace vrl::digest {

namespace {
template <std::size_t N>
std::array<std::uint8_t, N> evp_digest(const EVP_MD* kind, std::string_view bytes) {
  std::array<std::uint8_t, N> out{};
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), out.data(), &size, kind, nullptr);
  return out;
}
}  // namespace

std::array<std::uint8_t, 16> md5(std::string_view bytes) { return evp_digest<16>(EVP_md5(), bytes); }

std::array<std::uint8_t, 32> sha256(std::string_view bytes) {
  return evp_digest<32>(EVP_sha256(), bytes);
}

std::string to_hex(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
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

}  // namespace vrl::digest

#pragma once
// MD5 and SHA-256 digests (OpenSSL underneath).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vrl::digest {

std::array<std::uint8_t, 16> md5(std::string_view bytes);
std::array<std::uint8_t, 32> sha256(std::string_view bytes);
std::string to_hex(const std::uint8_t* bytes, std::size_t size);
std::string sha256_hex(std::string_view bytes);
std::string md5_hex(std::string_view bytes);

}  // namespace vrl::digest

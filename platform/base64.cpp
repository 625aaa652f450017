#include "platform/base64.h"

#include <sodium.h>

#include <string>

namespace vrl {

Status decode_base64_padded_into(std::string_view text, std::vector<std::uint8_t>& bytes, std::size_t position) {
  if (text.size() % 4 != 0) {
    return fail("base64 text of " + std::to_string(position + text.size()) +
                " characters is not padded to a multiple of 4");
  }
  bytes.resize(text.size() / 4 * 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // No characters to ignore: white space and anything outside the alphabet end the decode.
  const int decoded = sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                                        &end, sodium_base64_VARIANT_ORIGINAL);
  if (decoded != 0 || end != text.data() + text.size()) {
    const std::size_t at = end ? static_cast<std::size_t>(end - text.data()) : 0;
    return fail("invalid base64 at character " + std::to_string(position + at));
  }
  bytes.resize(length);
  return {};
}

Result<std::vector<std::uint8_t>> decode_base64_padded(std::string_view text, std::size_t position) {
  std::vector<std::uint8_t> bytes;
  if (auto decoded = decode_base64_padded_into(text, bytes, position); !decoded) return fail(decoded.error());
  return bytes;
}

}  // namespace vrl

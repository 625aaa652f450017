#include "platform/base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <string>

namespace vrl {

namespace {

// Characters OpenSSL decodes in one call: a multiple of 4 that fits its int.
constexpr std::size_t kPieceChars = std::size_t{1} << 30;

bool in_alphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Where a text refused below first breaks the strict form: a character
// outside the alphabet, a "=" that does not begin the last one or two
// characters, all "=", else the last digit before the padding, whose bits
// the padding cuts and which must be zero.
std::size_t first_fault(std::string_view text, std::size_t padding, std::size_t most_padding) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (in_alphabet(text[i])) continue;
    const bool padding_starts =
        text[i] == '=' && i + most_padding >= text.size() && text.find_first_not_of('=', i) == std::string_view::npos;
    if (!padding_starts) return i;
    break;
  }
  return text.size() - padding - 1;
}

}  // namespace

// OpenSSL's decoder rather than libsodium's: image bytes are no secret, and
// the constant-time decoder runs at a tenth of the speed. OpenSSL is the
// lenient one, so the strict form is checked around it: it skips white space
// at both ends and reads "=" as a zero digit anywhere, which shows as fewer
// bytes than the text's length promises, or as a padding at the wrong place,
// or as nonzero bits cut by the padding.
Status decode_base64_padded_into(std::string_view text, std::vector<std::uint8_t>& bytes, std::size_t position,
                                 bool more_follows) {
  if (text.size() % 4 != 0) {
    return fail("base64 text of " + std::to_string(position + text.size()) +
                " characters is not padded to a multiple of 4");
  }
  const std::size_t first_pad = text.find('=');
  const std::size_t padding = first_pad == std::string_view::npos ? 0 : text.size() - first_pad;
  bytes.resize(text.size() / 4 * 3);
  // Padding ends the whole text, never a piece that more text follows.
  const std::size_t most_padding = more_follows ? 0 : 2;
  bool valid = padding <= most_padding && (padding == 0 || text.back() == '=');
  for (std::size_t at = 0; valid && at < text.size(); at += kPieceChars) {
    const std::size_t chars = std::min(kPieceChars, text.size() - at);
    const int decoded = EVP_DecodeBlock(
        bytes.data() + at / 4 * 3, reinterpret_cast<const unsigned char*>(text.data() + at), static_cast<int>(chars));
    valid = decoded >= 0 && static_cast<std::size_t>(decoded) == chars / 4 * 3;
  }
  // "=" read as zero: the bits it cuts end up in the first padded byte.
  if (valid && padding > 0) valid = bytes[bytes.size() - padding] == 0;
  if (!valid)
    return fail("invalid base64 at character " + std::to_string(position + first_fault(text, padding, most_padding)));
  bytes.resize(bytes.size() - padding);
  return {};
}

Result<std::vector<std::uint8_t>> decode_base64_padded(std::string_view text, std::size_t position) {
  std::vector<std::uint8_t> bytes;
  if (auto decoded = decode_base64_padded_into(text, bytes, position); !decoded) return fail(decoded.error());
  return bytes;
}

}  // namespace vrl

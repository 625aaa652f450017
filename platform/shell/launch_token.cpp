/*
 * Makes a random secret as text and checks a presented one against it; neither function keeps
 * state, so the caller holds the token.
 */
#include "platform/shell/launch_token.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>

namespace vrl::shell {

Result<std::string> make_launch_token() {
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    return fail("the system random source is unavailable");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // High four bits first: 0x3a gives "3a".
    token += kHex[b >> 4];
    token += kHex[b & 0x0f];
  }
  // A plain memset of a dying array could be optimised away.
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return token;
}

bool token_matches(std::string_view expected, std::string_view given) {
  // An empty expected token matches nothing, not even an empty one.
  if (expected.empty() || expected.size() != given.size()) return false;
  return CRYPTO_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

}  // namespace vrl::shell

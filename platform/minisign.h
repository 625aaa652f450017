#pragma once
// Detached minisign signatures (libsodium underneath): the public key in its
// base64 form and the four-line signature file as minisign publishes it.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vrl::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  // "ED": Ed25519 over the BLAKE2b-512 digest of the content; "Ed" (legacy):
  // over the content itself.
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The 56 base64 characters of a key: "Ed", the key id, the Ed25519 key.
Result<PublicKey> decode_public_key(std::string_view base64);

// An untrusted comment line, the signature line, a trusted comment line and
// the global signature line; line ends may be "\n" or "\r\n".
Result<Signature> decode_signature(std::string_view text);

// The BLAKE2b-512 digest that a prehashed signature signs, fed piece by
// piece, so content too large to hold at once can be verified.
class ContentDigest {
 public:
  ContentDigest();
  ~ContentDigest();
  ContentDigest(const ContentDigest&) = delete;
  ContentDigest& operator=(const ContentDigest&) = delete;
  void update(std::string_view bytes);
  // The digest of everything fed; the object is spent afterwards.
  std::array<std::uint8_t, 64> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Only prehashed signatures are accepted: a legacy one is refused even when
// it is valid. The key ids must match, and both the signature over the
// content and the global signature over the signature and the trusted
// comment must verify.
Status verify_prehashed(const PublicKey& key, const Signature& signature, std::string_view content);
// The same check with the content's digest made beforehand (ContentDigest).
Status verify_prehashed_digest(const PublicKey& key, const Signature& signature,
                               const std::array<std::uint8_t, 64>& content_digest);

}  // namespace vrl::minisign

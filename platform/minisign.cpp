/*
 * Decodes minisign keys and signature files and checks them with libsodium. Both decoders go
 * through decode_line, which fixes the byte count before fields are copied from set offsets.
 * Content is hashed by ContentDigest, either inside verify_prehashed or piece by piece by the
 * caller, and both ways end in verify_prehashed_digest. That function makes two signature checks
 * with the same key: one over the digest, one over the signature joined with the trusted comment.
 */
#include "platform/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/base64.h"

namespace vrl::minisign {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

bool sodium_ready() {
  // The static initializer runs sodium_init once, even with several threads calling. A negative
  // result is failure; 1 only means it was initialized before.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The next line without its end, and `text` moved past it.
std::string_view next_line(std::string_view& text) {
  // Without a line feed the whole rest is the line and `text` becomes empty, so further calls
  // return empty lines. A file that is too short thus fails a later check instead of needing a
  // line count.
  const std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

Result<std::vector<std::uint8_t>> decode_line(std::string_view line, std::size_t expected, const char* what) {
  auto bytes = decode_base64_padded(trimmed(line));
  if (!bytes) return fail(std::string(what) + " is not base64: " + bytes.error());
  // The exact size is what keeps the callers' fixed-offset copies within bounds.
  if (bytes->size() != expected) {
    return fail(std::string(what) + " has " + std::to_string(bytes->size()) + " bytes, expected " +
                std::to_string(expected));
  }
  return bytes;
}

}  // namespace

Result<PublicKey> decode_public_key(std::string_view base64) {
  // 42 bytes: 2 for the algorithm, 8 for the key id from offset 2, 32 for the key from offset 10.
  auto bytes = decode_line(base64, 42, "public key");
  if (!bytes) return fail(bytes.error());
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return fail("public key algorithm is not Ed25519");
  PublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

Result<Signature> decode_signature(std::string_view text) {
  std::string_view rest = text;
  const std::string_view untrusted = next_line(rest);
  // Only the prefix is checked; the comment's text is dropped, as no signature covers it.
  if (!untrusted.starts_with(kUntrustedPrefix)) return fail("first line is not an untrusted comment");
  const std::string_view signature_line = next_line(rest);
  const std::string_view trusted = next_line(rest);
  const std::string_view global_line = next_line(rest);
  if (!trusted.starts_with(kTrustedPrefix)) return fail("third line is not a trusted comment");
  if (rest.find_first_not_of(" \t\r\n") != std::string_view::npos) {
    return fail("text follows the global signature");
  }
  // 74 bytes: 2 for the algorithm, 8 for the key id, 64 for the signature.
  auto signature_bytes = decode_line(signature_line, 74, "signature line");
  if (!signature_bytes) return fail(signature_bytes.error());
  auto global_bytes = decode_line(global_line, 64, "global signature line");
  if (!global_bytes) return fail(global_bytes.error());

  Signature signature;
  const std::uint8_t* bytes = signature_bytes->data();
  if (bytes[0] == 'E' && bytes[1] == 'D') {
    signature.prehashed = true;
  } else if (bytes[0] == 'E' && bytes[1] == 'd') {
    // A legacy signature still decodes; refusing it is left to verify_prehashed_digest.
    signature.prehashed = false;
  } else {
    return fail("unsupported signature algorithm");
  }
  std::copy_n(bytes + 2, 8, signature.key_id.begin());
  std::copy_n(bytes + 10, 64, signature.signature.begin());
  // Stored without its prefix but otherwise untrimmed, because the global signature covers these
  // exact bytes.
  signature.trusted_comment = std::string(trusted.substr(kTrustedPrefix.size()));
  std::copy_n(global_bytes->begin(), 64, signature.global_signature.begin());
  return signature;
}

struct ContentDigest::State {
  crypto_generichash_state hash;
};

ContentDigest::ContentDigest() : state_(std::make_unique<State>()) {
  sodium_ready();
  // A null key of length 0 selects the unkeyed hash. The output length given here must equal the
  // one passed in finish().
  crypto_generichash_init(&state_->hash, nullptr, 0, crypto_generichash_BYTES_MAX);
}

// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares that type.
ContentDigest::~ContentDigest() = default;

void ContentDigest::update(std::string_view bytes) {
  // How the content is cut does not matter: feeding "ab" and then "c" gives the digest of "abc".
  crypto_generichash_update(&state_->hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::array<std::uint8_t, 64> ContentDigest::finish() {
  static_assert(crypto_generichash_BYTES_MAX == 64);
  std::array<std::uint8_t, 64> digest{};
  crypto_generichash_final(&state_->hash, digest.data(), digest.size());
  return digest;
}

Status verify_prehashed(const PublicKey& key, const Signature& signature, std::string_view content) {
  ContentDigest digest;
  digest.update(content);
  return verify_prehashed_digest(key, signature, digest.finish());
}

Status verify_prehashed_digest(const PublicKey& key, const Signature& signature,
                               const std::array<std::uint8_t, 64>& content_digest) {
  if (!sodium_ready()) return fail("the signature library cannot start");
  if (!signature.prehashed) return fail("legacy signatures (algorithm Ed) are not accepted");
  // Checked before any signature arithmetic, so a signature from another key gets its own message
  // rather than a plain verification failure.
  if (signature.key_id != key.key_id) return fail("the signature was made with another key");
  if (crypto_sign_verify_detached(signature.signature.data(), content_digest.data(), content_digest.size(),
                                  key.key.data()) != 0) {
    return fail("signature verification failed");
  }
  // The message is the 64 raw signature bytes followed by the comment: a 10-byte comment gives 74
  // bytes. Joining them ties the comment to this signature, so it cannot be moved to another one.
  std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(), global_message.size(),
                                  key.key.data()) != 0) {
    return fail("trusted comment verification failed");
  }
  return {};
}

}  // namespace vrl::minisign

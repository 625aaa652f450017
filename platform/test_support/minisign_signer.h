/*
 * Makes a random Ed25519 key pair and key id per object and signs content with them in memory. The
 * same key id goes into the public key and into each signature, which lets a verifier match the
 * two. sign() makes two signatures: one over the content or its digest, and a second that binds
 * the trusted comment to the first.
 */
#pragma once
// Key pairs made for one test and signature files written in minisign's
// published format, so no private key is ever kept in the repository.
#include <sodium.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vrl::testing {

class MinisignSigner {
 public:
  MinisignSigner() {
    // Must precede the key and random calls. It returns 1 when the library is already initialised,
    // so several signers can coexist; only a negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
  }

  // The public key as the program carries it: base64 of "Ed", the key id
  // and the Ed25519 key (56 characters).
  std::string public_key_base64() const {
    // 2 + 8 + 32 = 42 bytes, which base64 turns into 56 characters without padding.
    std::string bytes = "Ed";
    bytes.append(reinterpret_cast<const char*>(key_id_.data()), key_id_.size());
    bytes.append(reinterpret_cast<const char*>(public_key_.data()), public_key_.size());
    return base64(bytes);
  }

  enum class Algorithm { prehashed, legacy };

  // Both comments are written verbatim, so a line break in either would break the four-line
  // layout.
  struct Parts {
    std::string untrusted_comment = "signature from minisign secret key";
    std::string trusted_comment = "timestamp:1765843200\tfile:latest.json\thashed";
    Algorithm algorithm = Algorithm::prehashed;
  };

  // The four-line signature file of `content`.
  std::string sign(std::string_view content, const Parts& parts) const {
    std::string message(content);
    // The two markers differ only in case: "Ed" signs the content itself, "ED" its 64-byte BLAKE2b
    // digest. The public key carries "Ed" in both cases.
    std::string algorithm = "Ed";
    if (parts.algorithm == Algorithm::prehashed) {
      algorithm = "ED";
      std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
      crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(content.data()),
                         content.size(), nullptr, 0);
      message.assign(reinterpret_cast<const char*>(digest.data()), digest.size());
    }
    const std::string signature = detached(message);
    // 2 + 8 + 64 = 74 bytes, so this line encodes to 100 characters.
    std::string line = algorithm;
    line.append(reinterpret_cast<const char*>(key_id_.data()), key_id_.size());
    line += signature;
    // Covers the raw 64 signature bytes followed by the comment text, without the "trusted
    // comment: " prefix. The untrusted comment is covered by neither signature.
    const std::string global = detached(signature + parts.trusted_comment);
    return "untrusted comment: " + parts.untrusted_comment + "\n" + base64(line) +
           "\ntrusted comment: " + parts.trusted_comment + "\n" + base64(global) + "\n";
  }
  std::string sign(std::string_view content) const { return sign(content, Parts{}); }

  static std::string base64(std::string_view bytes) {
    // The encoded length counts a terminating zero: 42 bytes ask for 57 characters, and 56 remain
    // after the resize.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
  }

 private:
  // Ed25519 signing is deterministic, so one signer gives the same bytes for the same message. The
  // length output is null because the size is fixed.
  std::string detached(std::string_view message) const {
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), secret_key_.data());
    return std::string(reinterpret_cast<const char*>(signature.data()), signature.size());
  }

  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key_{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key_{};
  std::array<unsigned char, 8> key_id_{};
};

}  // namespace vrl::testing

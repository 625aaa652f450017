// The minisign decoder and verifier against files written in the published
// format by a key pair made here.
#include "platform/minisign.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/test_support/minisign_signer.h"

namespace vrl::minisign {
namespace {

using vrl::testing::MinisignSigner;

TEST(Minisign, VerifiesAPrehashedSignatureWithEitherLineEnd) {
  MinisignSigner signer;
  auto key = decode_public_key(signer.public_key_base64());
  ASSERT_TRUE(key) << key.error();
  std::string file = signer.sign("content");
  // The second text is a copy in which only the first line ends in "\r\n", so the decoder also
  // meets both line ends in one file. The copy is needed because replace edits in place.
  for (const std::string& text : {file, std::string(file).replace(file.find('\n'), 1, "\r\n")}) {
    auto signature = decode_signature(text);
    ASSERT_TRUE(signature) << signature.error();
    EXPECT_TRUE(signature->prehashed);
    EXPECT_EQ(signature->trusted_comment, "timestamp:1765843200\tfile:latest.json\thashed");
    EXPECT_TRUE(verify_prehashed(*key, *signature, "content"));
  }
}

TEST(Minisign, DecoderRefusesWhatIsNotASignatureFile) {
  MinisignSigner signer;
  const std::string good = signer.sign("content");
  const std::size_t second_line = good.find('\n') + 1;
  // Two bytes of algorithm and 72 of filler make the expected 74, so the length check passes and
  // the algorithm is what gets refused.
  std::string unknown_algorithm = MinisignSigner::base64("Xx" + std::string(72, 'a'));
  // Each text spoils one part of a good file and keeps what comes before it. Searching for
  // "trusted comment: timestamp" rather than "trusted comment" keeps the cut from landing inside
  // "untrusted comment" on the first line. "QUJD" is valid base64 for three bytes, so only its
  // length is wrong.
  struct Case {
    std::string name;
    std::string text;
    std::string fault;
  } cases[] = {
      {"html page", "<!DOCTYPE html>\n<html><body>Not Found</body></html>\n", "first line is not an untrusted comment"},
      {"empty", "", "first line is not an untrusted comment"},
      {"no trusted comment", good.substr(0, good.find("trusted comment: timestamp")) + "comment\nAAAA\n",
       "third line is not a trusted comment"},
      {"short signature line", good.substr(0, second_line) + "QUJD\n" + good.substr(good.find('\n', second_line) + 1),
       "signature line has 3 bytes, expected 74"},
      {"signature line not base64",
       good.substr(0, second_line) + "!!!!\n" + good.substr(good.find('\n', second_line) + 1),
       "signature line is not base64: "},
      {"unknown algorithm",
       good.substr(0, second_line) + unknown_algorithm + "\n" + good.substr(good.find('\n', second_line) + 1),
       "unsupported signature algorithm"},
      {"trailing text", good + "more\n", "text follows the global signature"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_signature(c.text);
    ASSERT_FALSE(decoded) << c.name;
    // Only the start is compared, since the base64 faults go on with details after the colon.
    EXPECT_TRUE(decoded.error().starts_with(c.fault)) << c.name << ": " << decoded.error();
  }
}

TEST(Minisign, PublicKeyMustBeAnEd25519KeyOf42Bytes) {
  MinisignSigner signer;
  // Dropping four base64 characters drops three bytes, so 42 becomes 39. The second key has the
  // full 42 bytes, 2 + 40, so only its algorithm can be refused.
  struct Case {
    std::string text;
    std::string fault;
  } cases[] = {
      {signer.public_key_base64().substr(4), "public key has 39 bytes, expected 42"},
      {MinisignSigner::base64("ED" + std::string(40, 'k')), "public key algorithm is not Ed25519"},
      {"not a key", "public key is not base64: "},
  };
  for (const auto& c : cases) {
    auto decoded = decode_public_key(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_TRUE(decoded.error().starts_with(c.fault)) << decoded.error();
  }
}

}  // namespace
}  // namespace vrl::minisign

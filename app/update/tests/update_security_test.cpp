// The channel's signature check against minisign files written here in the
// published format, the streamed SHA-256 and the write of a new file.
#include "app/update/update_security.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/digest.h"
#include "platform/test_support/minisign_signer.h"
#include "platform/test_support/test_support.h"

namespace vrl::update {
namespace {

namespace fs = std::filesystem;
using vrl::testing::MinisignSigner;

// The tests below sign this text as plain bytes. No case here parses it, so a manifest holding
// nothing but a schema is enough.
const std::string kContent = R"({"schema":"nxo.vrl.update-manifest.v1"})";

// The file with one byte of the given line changed (lines counted from 0).
std::string with_line_changed(std::string file, int line, std::size_t offset_in_line) {
  // Each round moves to just past the next newline, so `at` ends on the first character of the
  // wanted line. The file must have that line: find() returns npos when no newline is left, and
  // npos + 1 wraps to 0, the start of the file.
  std::size_t at = 0;
  for (int i = 0; i < line; ++i) at = file.find('\n', at) + 1;
  char& c = file[at + offset_in_line];
  // The new character differs from the old one whatever it was, and is still a base64 letter, so a
  // changed signature line still decodes and the failure comes from verification.
  c = c == 'A' ? 'B' : 'A';
  return file;
}

TEST(UpdateSignature, AcceptsOnlyAValidPrehashedSignatureOfTheKey) {
  MinisignSigner signer;
  MinisignSigner stranger;
  const std::string key = signer.public_key_base64();
  const std::string good = signer.sign(kContent);
  MinisignSigner::Parts legacy;
  legacy.algorithm = MinisignSigner::Algorithm::legacy;
  struct Case {
    std::string name;
    std::string key;
    std::string content;
    std::string signature;
    std::string fault;  // the start of the failure; empty: passes
  } cases[] = {
      {"valid prehashed", key, kContent, good, ""},
      {"valid legacy", key, kContent, signer.sign(kContent, legacy),
       "Update signature verification failed: legacy signatures (algorithm Ed) are not accepted"},
      {"another key", key, kContent, stranger.sign(kContent),
       "Update signature verification failed: the signature was made with another key"},
      {"content changed by one byte", key, kContent + " ", good,
       "Update signature verification failed: signature verification failed"},
      {"signature byte changed", key, kContent, with_line_changed(good, 1, 20),
       "Update signature verification failed: signature verification failed"},
      {"trusted comment changed", key, kContent, with_line_changed(good, 2, 17),
       "Update signature verification failed: trusted comment verification failed"},
      {"global signature changed", key, kContent, with_line_changed(good, 3, 10),
       "Update signature verification failed: trusted comment verification failed"},
      {"html page", key, kContent, "<html><body>502 Bad Gateway</body></html>",
       "Invalid update signature: first line is not an untrusted comment"},
      {"bad built-in key", "not-a-key", kContent, good, "Invalid embedded update public key: public key is not base64"},
      {"built-in key cut short", key.substr(0, 52), kContent, good,
       "Invalid embedded update public key: public key has 39 bytes, expected 42"},
  };
  // The streamed message is evaluated only when its check fails, so error() is not asked of a
  // successful result. ASSERT_FALSE leaves the whole test, not just this case, before error()
  // could be read without a failure.
  for (const auto& c : cases) {
    auto verified = verify_update_signature(c.key, c.content, c.signature);
    if (c.fault.empty()) {
      EXPECT_TRUE(verified) << c.name << ": " << verified.error();
    } else {
      ASSERT_FALSE(verified) << c.name;
      EXPECT_TRUE(verified.error().starts_with(c.fault)) << c.name << ": " << verified.error();
    }
  }
}

TEST(UpdateHash, StreamsFilesOfAnyLengthAsOneDigest) {
  vrl::testing::TempDir dir;
  // The lengths are an empty file, then one byte under, exactly and one byte over 128 KiB, where a
  // reader working in power-of-two blocks could lose or repeat a byte.
  for (std::size_t size : {std::size_t{0}, std::size_t{131071}, std::size_t{131072}, std::size_t{131073}}) {
    std::string bytes(size, '\0');
    // The product alone repeats every 256 bytes. The shifted term changes every 512, so block k
    // starts with byte k and no two 512-byte blocks within 128 KiB are alike; a swapped or
    // repeated block changes the digest.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
    const fs::path path = dir.path() / ("file-" + std::to_string(size));
    // The temporary stream closes at the end of this statement, which flushes the bytes before the
    // file is hashed.
    std::ofstream(path, std::ios::binary) << bytes;
    auto digest = hash_file_sha256(path);
    ASSERT_TRUE(digest) << digest.error();
    EXPECT_EQ(digest->bytes, size);
    EXPECT_EQ(digest->sha256, digest::sha256_hex(bytes)) << size;
  }
  // Uses the zero-length file left by the loop. The literal is the known SHA-256 of no input, a
  // check that does not depend on sha256_hex as the loop does.
  auto empty = hash_file_sha256(dir.path() / "file-0");
  EXPECT_EQ(empty->sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  auto missing = hash_file_sha256(dir.path() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Cannot open " + (dir.path() / "missing").string() + ": No such file or directory");
}

TEST(UpdateWrite, WritesANewFileAndNeverOverwrites) {
  vrl::testing::TempDir dir;
  const fs::path path = dir.path() / "startup-confirmed.txt";
  ASSERT_TRUE(write_new_file_synced(path, "12-34:1.0.0-beta.3"));
  EXPECT_EQ(vrl::testing::read_file(path), "12-34:1.0.0-beta.3");

  // The second write must fail and also leave the first content whole, so the file is read again
  // afterwards.
  auto again = write_new_file_synced(path, "other");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Refusing to overwrite " + path.string() + ": File exists");
  EXPECT_EQ(vrl::testing::read_file(path), "12-34:1.0.0-beta.3");

  // The same opening words cover any failure to create the file, here a missing parent folder;
  // only the system's reason after the colon tells the cases apart. The folder is not created on
  // the way.
  const fs::path in_missing_folder = dir.path() / "missing" / "file.txt";
  auto missing = write_new_file_synced(in_missing_folder, "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Refusing to overwrite " + in_missing_folder.string() + ": No such file or directory");

  // A link is never written through, even one that points nowhere yet.
  const fs::path link = dir.path() / "link";
  // The target does not exist, so a plain create through the link would make it. Its absence at
  // the end shows that nothing was written there.
  fs::create_symlink(dir.path() / "target", link);
  auto through_link = write_new_file_synced(link, "x");
  ASSERT_FALSE(through_link);
  EXPECT_TRUE(through_link.error().starts_with("Refusing to overwrite " + link.string() + ": "));
  EXPECT_FALSE(fs::exists(dir.path() / "target"));
}

}  // namespace
}  // namespace vrl::update

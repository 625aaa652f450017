/*
 * Both signature checks share one path: the content form hashes its input and passes the digest to
 * the digest form, which decodes key and signature before verifying. File hashing returns the byte
 * count with the hash, so a caller can test both from a single read. The file writer delegates to
 * the durable write and turns the step that failed into a message. No state is kept between calls.
 */
#include "app/update/update_security.h"

#include <limits>
#include <vector>

#include "platform/bounded_read.h"
#include "platform/digest.h"
#include "platform/minisign.h"
#include "platform/shell/durable_write.h"

namespace vrl::update {

namespace {

constexpr std::size_t kHashBlockBytes = 128 * 1024;

}  // namespace

Status verify_update_signature(std::string_view public_key, std::string_view content, std::string_view signature) {
  minisign::ContentDigest digest;
  digest.update(content);
  return verify_update_signature_digest(public_key, digest.finish(), signature);
}

Status verify_update_signature_digest(std::string_view public_key, const std::array<std::uint8_t, 64>& content_digest,
                                      std::string_view signature) {
  // The key is decoded first, so an unusable built-in key is reported as such even when the
  // signature is malformed too.
  auto key = minisign::decode_public_key(public_key);
  if (!key) return fail("Invalid embedded update public key: " + key.error());
  auto decoded = minisign::decode_signature(signature);
  if (!decoded) return fail("Invalid update signature: " + decoded.error());
  if (auto verified = minisign::verify_prehashed_digest(*key, *decoded, content_digest); !verified) {
    return fail("Update signature verification failed: " + verified.error());
  }
  return {};
}

Result<FileDigest> hash_file_sha256(const std::filesystem::path& path) {
  // The callers compare the count with the size they expect; the reads
  // themselves need no cap of their own.
  auto file = BoundedFile::open(path, std::numeric_limits<std::uint64_t>::max());
  if (!file) return fail("Cannot open " + path.string() + ": " + file.error().cause);
  digest::Sha256Stream sha256;
  std::vector<char> buffer(kHashBlockBytes);
  FileDigest result;
  for (;;) {
    auto got = file->read_some(buffer.data(), buffer.size());
    if (!got) return fail("Cannot hash " + path.string() + ": " + got.error().cause);
    // A read of zero bytes is the end of the file. An empty file therefore succeeds, with a count
    // of 0 and the hash of no input.
    if (*got == 0) break;
    // Only the bytes just read are hashed, since a short last block leaves older data behind it in
    // the buffer.
    sha256.update(std::string_view(buffer.data(), *got));
    result.bytes += *got;
  }
  result.sha256 = sha256.hex_digest();
  return result;
}

Status write_new_file_synced(const std::filesystem::path& path, std::string_view content) {
  auto written = shell::write_new_file(path, content);
  if (written) return {};
  // All steps are listed without a default, so the compiler can warn when a new one is added.
  switch (written.error().step) {
    // These two steps mean the path is already taken, which gets its own message; the others count
    // as plain write failures.
    case shell::DurableStep::create_new:
    case shell::DurableStep::refuse_link:
      return fail("Refusing to overwrite " + path.string() + ": " + written.error().cause);
    case shell::DurableStep::write_new:
    case shell::DurableStep::create_temp:
    case shell::DurableStep::write_temp:
    case shell::DurableStep::backup:
    case shell::DurableStep::replace:
    case shell::DurableStep::remove_backup:
      break;
  }
  return fail("Cannot write " + path.string() + ": " + written.error().cause);
}

}  // namespace vrl::update

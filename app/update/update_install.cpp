/*
 * Carries out one installation, from a fresh manifest to a started updater. install_update_package
 * sets up a staging folder, checks size and free space, and streams the package into it. The
 * staged file is then read once for the signature and once for the SHA-256, and is unpacked only
 * after both match. The extracted manifest goes on to the hand-off. Local folder, free space,
 * progress and exit come through the ports, so the caller supplies them.
 */
#include "app/update/update_install.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include "app/update/descriptor_write.h"
#include "app/update/update_handoff.h"
#include "app/update/update_leftovers.h"
#include "app/update/update_package.h"
#include "app/update/update_security.h"
#include "platform/bounded_read.h"
#include "platform/https_client.h"
#include "platform/minisign.h"
#include "platform/shell/exclusive_create.h"

namespace vrl::update {

namespace fs = std::filesystem;

namespace {

constexpr RequestTexts kPackageSignatureTexts{
    "Cannot download package signature: ", "Package signature request failed: ", "Cannot read package signature: "};
constexpr std::size_t kReadBlockBytes = 128 * 1024;

// The staging folder is private: the bootstrap later runs a program from it.
Status create_staging_folder(const fs::path& staging) {
  std::error_code error;
  fs::create_directories(staging.parent_path(), error);
  if (!error && ::mkdir(staging.c_str(), 0700) != 0 && errno != EEXIST) {
    error = std::error_code(errno, std::generic_category());
  }
  // Sets the mode explicitly because mkdir leaves an existing folder's mode alone and the umask
  // may narrow a new one's.
  if (!error) fs::permissions(staging, fs::perms::owner_all, fs::perm_options::replace, error);
  if (error) return fail("Cannot create update staging folder: " + error.message());
  return {};
}

// Owns one descriptor and closes it on every path out of download_package. adopt does not close a
// descriptor already held, so call it once per object.
class OpenFile {
 public:
  OpenFile() = default;
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  void adopt(int fd) { fd_ = fd; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// The package streamed into a new file, one chunk in memory at a time.
Status download_package(const UpdateChannel& channel, const UpdateArtifact& package, const fs::path& staged,
                        const InstallPorts& ports) {
  // The signed size bounds the body here, with this step's own texts.
  const HttpsSettings settings = channel_https_settings(channel, std::numeric_limits<std::int64_t>::max());
  OpenFile file;
  std::uint64_t received = 0;
  // Must run before the first chunk, because take_chunk writes to the descriptor opened here. A
  // missing length is let through; the byte count after the transfer settles it.
  auto check_length = [&](std::optional<std::uint64_t> announced) -> std::optional<std::string> {
    if (announced && *announced != package.size) return "Update server reported an unexpected package length";
    auto created = shell::create_exclusive(staged, 0600);
    if (!created) return "Cannot create staged package: " + std::string(std::strerror(created.error()));
    file.adopt(*created);
    return std::nullopt;
  };
  auto take_chunk = [&](std::string_view chunk) -> std::optional<std::string> {
    received += chunk.size();
    // Tested before writing, so the file never grows past the signed size: with 1000 bytes signed
    // and 900 received, a chunk of 200 makes 1100 and none of it is written.
    if (received > package.size) return "Update download exceeded its signed size";
    if (auto written = write_all(file.fd(), chunk); !written) return "Cannot write staged package: " + written.error();
    if (ports.progress) ports.progress(UpdateProgress{UpdateProgressPhase::downloading, received, package.size});
    return std::nullopt;
  };
  auto status = https_get_streamed(package.url, settings, take_chunk, check_length);
  if (!status) {
    const HttpsFailure& failure = status.error();
    // Setup failures and the texts returned by the two callbacks are passed on as they are; the
    // other kinds get a prefix naming the stage.
    switch (failure.kind) {
      case HttpsFailureKind::setup:
      case HttpsFailureKind::stopped_by_reader:
        return fail(failure.text);
      case HttpsFailureKind::no_response:
        return fail("Update download failed: " + failure.text);
      case HttpsFailureKind::error_status:
        return fail("Update download request failed: " + failure.text);
      case HttpsFailureKind::body:
        break;
    }
    return fail("Update stream failed: " + failure.text);
  }
  if (::fsync(file.fd()) != 0) return fail("Cannot sync staged package: " + std::string(std::strerror(errno)));
  // The chunk test catches only an excess; a body that ends early is caught here.
  if (received != package.size) return fail("Update download is incomplete");
  return {};
}

// The BLAKE2b-512 digest a prehashed signature signs, read in blocks so the
// package is never held whole.
Result<std::array<std::uint8_t, 64>> signed_digest_of(const fs::path& staged) {
  // The cap is left open because download_package has already held the file to the signed size.
  auto file = BoundedFile::open(staged, std::numeric_limits<std::uint64_t>::max());
  if (!file) return fail("Cannot read staged package: " + file.error().cause);
  minisign::ContentDigest digest;
  std::vector<char> buffer(kReadBlockBytes);
  for (;;) {
    auto got = file->read_some(buffer.data(), buffer.size());
    if (!got) return fail("Cannot read staged package: " + got.error().cause);
    if (*got == 0) break;
    digest.update(std::string_view(buffer.data(), *got));
  }
  return digest.finish();
}

}  // namespace

// Room for the package twice plus a fixed margin: 100 MiB needs 200 MiB and the margin. Both steps
// stop at the largest 64-bit value instead of wrapping, so a size of 2^63 asks for that maximum
// and not for a small number.
std::uint64_t free_space_needed(std::uint64_t package_bytes) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t twice = package_bytes > kMax / 2 ? kMax : package_bytes * 2;
  return twice > kMax - kFreeSpaceMargin ? kMax : twice + kFreeSpaceMargin;
}

// Joins process id and wall-clock milliseconds, as in `4211-1700000000000`. The id names the
// staging folder, so it must stay usable as a single path component.
std::string make_update_session_id() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return std::to_string(::getpid()) + "-" + std::to_string(milliseconds);
}

Result<std::uint64_t> volume_free_space(const fs::path& folder) {
  struct statvfs volume {};
  if (::statvfs(folder.c_str(), &volume) != 0) return fail(std::strerror(errno));
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1,000,000 blocks
  // of 4096 bytes are 4,096,000,000 bytes. Both are widened before the product, so narrower field
  // types cannot overflow it.
  return static_cast<std::uint64_t>(volume.f_bavail) * static_cast<std::uint64_t>(volume.f_frsize);
}

Status install_update_package(const UpdateChannel& channel, std::string_view expected_version,
                              const InstallPorts& ports) {
  auto manifest = fetch_update_manifest(channel);
  if (!manifest) return fail(manifest.error());
  // The manifest was fetched anew and may name another release than the caller chose; that ends
  // here, before the staging folder is created.
  if (manifest->version != expected_version) return fail("The update channel changed; check again before installing");
  const std::string session_id = make_update_session_id();
  auto local = ports.local_folder();
  if (!local) return fail(local.error());
  const fs::path staging = *local / "updates" / session_id;
  if (auto created = create_staging_folder(staging); !created) return created;
  // While this runs no start of another program takes the folder for abandoned.
  auto held = hold_staging_folder(staging);
  if (!held) return fail("Cannot create update staging folder: " + held.error().cause);

  const UpdateArtifact& package = manifest->package;
  // Checked before the size serves as space estimate and download limit; zero is refused too.
  if (package.size < 1 || package.size > kMaxPackageBytes)
    return fail("Update package size is outside the accepted range");
  auto free = ports.free_space(staging);
  if (!free) return fail("Cannot check free disk space: " + free.error());
  if (*free < free_space_needed(package.size)) return fail("Not enough free disk space for update and rollback");

  const fs::path staged = staging / kStagedPackageName;
  if (auto downloaded = download_package(channel, package, staged, ports); !downloaded) return downloaded;
  // The deadline starts now, after the package has arrived, so a long download does not use up the
  // signature's time.
  auto signature = fetch_channel_body(package.signature_url, channel, kManifestSignatureByteCap, kPackageSignatureTexts,
                                      std::chrono::steady_clock::now() + channel.check_deadline);
  if (!signature) return fail(signature.error());
  auto signed_digest = signed_digest_of(staged);
  if (!signed_digest) return fail(signed_digest.error());
  if (auto verified = verify_update_signature_digest(channel.public_key, *signed_digest, *signature); !verified) {
    return verified;
  }
  auto hashed = hash_file_sha256(staged);
  if (!hashed) return fail(hashed.error());
  // The signature alone would also accept another package signed with the same key; size and
  // SHA-256 tie the file to this manifest.
  if (hashed->bytes != package.size || !same_sha256(hashed->sha256, package.sha256)) {
    return fail("Downloaded package does not match its signed manifest");
  }
  if (ports.progress) ports.progress(UpdateProgress{UpdateProgressPhase::verifying, hashed->bytes, hashed->bytes});

  auto extracted = extract_update_package(staged, staging, manifest->version);
  if (!extracted) return fail(extracted.error());
  // `held` is still in scope, so the folder stays claimed until the hand-off has returned.
  return hand_off_to_bootstrap(HandOff{session_id, staging, manifest->version, hashed->bytes, std::move(*extracted)},
                               HandOffPorts{ports.progress, ports.request_exit});
}

}  // namespace vrl::update

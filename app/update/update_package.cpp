/*
 * Turns a staged ZIP into a payload folder whose files match the sizes and hashes in the archive's
 * own package.json. extract_update_package first tests the entry list, then parses the manifest,
 * then validates it, and only after that writes to the staging folder. The validated manifest
 * drives the rest: its file records name the entries to copy, the target paths and the expected
 * digests. One archive object with one read budget serves all these steps, and the first failure
 * ends the run.
 */
#include "app/update/update_package.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <system_error>

#include "app/update/archive_entry_path.h"
#include "app/update/descriptor_write.h"
#include "app/update/update_security.h"
#include "platform/shell/durable_write.h"
#include "platform/shell/exclusive_create.h"
#include "platform/zip_archive.h"

namespace vrl::update {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPackageJson = "package.json";
constexpr std::string_view kPayloadFolder = "payload/";
constexpr std::array<std::string_view, 2> kPayloadNames{"Relief Lab.exe", "Relief Lab Updater.exe"};
constexpr std::uint64_t kPackageJsonReadLimit = 1024 * 1024;
// What one extraction may inflate: package.json and two payloads as large
// as the largest accepted package, each read one byte past its size.
constexpr std::uint64_t kMaxInflatedBytes = kPackageJsonReadLimit + 2 * ((std::uint64_t{512} << 20) + 1);
// One read of package.json and one of each payload. A change that reads an entry a second time has
// to raise this with the byte budget above.
constexpr std::uint64_t kMaxEntriesRead = 3;

// An exact match made without building the joined string. "payload/" has 8 characters and "Relief
// Lab.exe" 14, so only a 22-character name can match it. Without the length test,
// "payload/x/Relief Lab.exe" would pass on its prefix and suffix.
bool is_allowed_name(std::string_view name) {
  if (name == kPackageJson) return true;
  return std::any_of(kPayloadNames.begin(), kPayloadNames.end(), [name](std::string_view payload) {
    return name.size() == kPayloadFolder.size() + payload.size() && name.starts_with(kPayloadFolder) &&
           name.ends_with(payload);
  });
}

// Names are compared in this form, so "payload\package" and "payload/package" count as one name
// and cannot slip past the duplicate test.
std::string with_forward_slashes(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// Every entry must be one of the three expected files, each met once.
Status check_entries(const ZipArchive& archive) {
  std::set<std::string> seen;
  for (std::uint64_t index = 0; index < archive.entry_count(); ++index) {
    if (auto opens = archive.check_opens(index); !opens) return fail("Cannot inspect update archive: " + opens.error());
    const std::string stored = archive.entry_name(index);
    const std::string name = with_forward_slashes(stored);
    // The bare folder entry is optional and carries no data. It is skipped before the set is
    // touched, so repeating it is no failure.
    if (name == kPayloadFolder) continue;
    if (auto checked = check_archive_entry_path(name); !checked) return checked;
    // A second entry under a name is refused because the later lookups go by name and would leave
    // open which of the two is read. The directory test takes the stored name, the others the
    // converted one.
    if (!seen.insert(name).second || !is_allowed_name(name) || ZipArchive::is_directory_name(stored) ||
        archive.is_unix_symbolic_link(index)) {
      return fail("Update archive contains an unsupported entry: " + name);
    }
  }
  // Passing means nothing unexpected is present, not that all three files are: an absent one is
  // reported when read_package_manifest or extract_payload looks it up.
  return {};
}

Result<UpdatePackageManifest> read_package_manifest(const ZipArchive& archive) {
  const auto index = archive.find_entry(std::string(kPackageJson));
  if (!index || !archive.check_opens(*index)) return fail("Update archive is missing package.json");
  std::string bytes;
  auto read = archive.read_entry_start(*index, kPackageJsonReadLimit, [&bytes](std::string_view chunk) -> Status {
    bytes.append(chunk);
    return {};
  });
  if (!read) return fail("Cannot read package manifest: " + read.error());
  auto manifest = parse_update_package_manifest(bytes);
  if (!manifest) return fail("Invalid package manifest: " + manifest.error());
  return manifest;
}

// One payload file: created new, at most size + 1 bytes copied, then
// measured and hashed from the disk.
Status extract_payload(const ZipArchive& archive, const UpdatePackageFile& file, const fs::path& staging_folder) {
  // The path is joined as it stands. That relies on validate_update_package having run first,
  // which limits it to the two fixed payload paths.
  const fs::path target = staging_folder / file.path;
  const auto index = archive.find_entry(file.path);
  if (!index || !archive.check_opens(*index)) return fail("Missing " + file.path);
  auto created = shell::create_exclusive(target, 0755);
  if (!created) return fail("Cannot create " + target.string() + ": " + std::strerror(created.error()));
  const int fd = *created;
  // The extra byte exposes an entry longer than its record: for a size of 1000 up to 1001 bytes
  // are copied, and the count of 1001 then fails the size test. At the largest 64-bit value adding
  // one would wrap to 0, so it is kept.
  const std::uint64_t limit = file.size == UINT64_MAX ? file.size : file.size + 1;
  auto copied = archive.read_entry_start(*index, limit, [fd](std::string_view chunk) { return write_all(fd, chunk); });
  // The bootstrap installs these files: a power cut must not leave them
  // short on the disk.
  const int synced = copied ? ::fsync(fd) : 0;
  // Saved before close, which may overwrite errno.
  const int sync_error = errno;
  ::close(fd);
  if (!copied) return fail("Cannot extract " + file.path + ": " + copied.error());
  if (synced != 0) return fail("Cannot sync " + target.string() + ": " + std::strerror(sync_error));
  if (*copied != file.size) return fail("Extracted payload size is invalid: " + file.path);
  // Hashing starts after the descriptor is closed and reads the file by its path, so it covers
  // what was written and not merely what was inflated.
  auto digest = hash_file_sha256(target);
  if (!digest) return fail(digest.error());
  if (digest->bytes != file.size || !same_sha256(digest->sha256, file.sha256)) {
    return fail("Extracted payload verification failed: " + file.path);
  }
  return {};
}

}  // namespace

Status validate_update_package(const UpdatePackageManifest& manifest, std::string_view manifest_version) {
  if (manifest.schema != kPackageSchema || manifest.product != kProduct || manifest.version != manifest_version) {
    return fail("Update package identity is not accepted");
  }
  // Exactly two records, together with the search for both names below, rules out extra and
  // repeated paths: a list naming one file twice has the right count but lacks the other.
  if (manifest.files.size() != 2) return fail("Update package must contain exactly two payload files");
  for (std::string_view name : kPayloadNames) {
    const std::string path = std::string(kPayloadFolder) + std::string(name);
    const auto file = std::find_if(manifest.files.begin(), manifest.files.end(),
                                   [&path](const UpdatePackageFile& f) { return f.path == path; });
    if (file == manifest.files.end()) return fail("Update package is missing " + path);
    if (file->size < 1 || !is_sha256_hex(file->sha256)) return fail("Invalid metadata for " + file->path);
  }
  return {};
}

Result<UpdatePackageManifest> extract_update_package(const fs::path& staged_package, const fs::path& staging_folder,
                                                     std::string_view manifest_version) {
  auto archive = ZipArchive::open_file(staged_package, ZipReadBudget(kMaxInflatedBytes, kMaxEntriesRead));
  if (!archive) {
    return fail((archive.error().file_unreadable ? "Cannot open update package: " : "Invalid update archive: ") +
                archive.error().message);
  }
  if (auto entries = check_entries(*archive); !entries) return fail(entries.error());
  auto manifest = read_package_manifest(*archive);
  if (!manifest) return fail(manifest.error());
  if (auto valid = validate_update_package(*manifest, manifest_version); !valid) return fail(valid.error());
  std::error_code error;
  fs::create_directories(staging_folder / "payload", error);
  if (error) return fail("Cannot prepare update payload: " + error.message());
  // The text is made again from the parsed manifest, not copied from the archive, so the file on
  // disk holds what was validated. It must be new: a staging folder that already has a
  // package.json ends the extraction here.
  if (auto written = write_new_file_synced(staging_folder / kPackageJson, update_package_manifest_text(*manifest));
      !written) {
    return fail(written.error());
  }
  for (const auto& file : manifest->files) {
    if (auto extracted = extract_payload(*archive, file, staging_folder); !extracted) return fail(extracted.error());
  }
  // Syncing a file secures its contents, while its name lives in the folder. This comes after both
  // files are created so that one sync covers both names.
  if (auto synced = shell::sync_folder(staging_folder / "payload"); !synced) {
    return fail("Cannot sync " + (staging_folder / "payload").string() + ": " + synced.error().cause);
  }
  return manifest;
}

}  // namespace vrl::update

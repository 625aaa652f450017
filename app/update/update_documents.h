#pragma once
// The updater's records: the signed channel manifest, the package manifest
// inside an update archive, the journal handed to the updater bootstrap, and
// the progress sent to the page. Reading checks the shape only; the
// values are judged by the channel check and the package validation.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "contract/command_types.h"
#include "platform/json_io.h"
#include "platform/result.h"

namespace vrl::update {

inline constexpr std::string_view kManifestSchema = "nxo.vrl.update-manifest.v1";
inline constexpr std::string_view kPackageSchema = "nxo.vrl.update-package.v1";
inline constexpr std::string_view kJournalSchema = "nxo.vrl.update-journal.v1";
inline constexpr std::string_view kProduct = "veyra-relief-lab";
inline constexpr std::string_view kChannel = "beta";

// The channel manifest is sent to the page as it was read: the contract's
// records, written by the contract's writer.
using UpdateArtifact = contract::UpdateArtifact;
using UpdateManifest = contract::UpdateManifest;

struct UpdatePackageFile {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;
};

struct UpdatePackageManifest {
  std::string schema;
  std::string product;
  std::string version;
  std::vector<UpdatePackageFile> files;
};

enum class UpdateJournalPhase { prepared, swapped, launched, confirmed, rolled_back };

struct UpdateJournal {
  std::string schema{kJournalSchema};
  std::string session_id;
  std::string target_version;
  std::uint32_t parent_pid = 0;
  std::string install_dir;
  std::string application_path;
  std::string staging_dir;
  std::string confirmation_path;
  UpdateJournalPhase phase = UpdateJournalPhase::prepared;
};

using UpdateProgressPhase = contract::UpdateProgressPhase;

struct UpdateProgress {
  UpdateProgressPhase phase = UpdateProgressPhase::downloading;
  std::uint64_t received = 0;
  std::uint64_t total = 0;
};

using PendingUpdateStartup = contract::PendingUpdateStartup;

// A SHA-256 as the documents give it: 64 hexadecimal digits of either case.
bool is_sha256_hex(std::string_view text);
// Two digests compared with ASCII case ignored.
bool same_sha256(std::string_view a, std::string_view b);

// The record, or the reader's description of the fault naming the key; the
// caller puts its own prefix in front.
Result<UpdateManifest> parse_update_manifest(std::string_view bytes);
Result<UpdatePackageManifest> parse_update_package_manifest(std::string_view bytes);

// Indented by two spaces per level.
std::string update_package_manifest_text(const UpdatePackageManifest& manifest);
// Indented by two spaces per level; a path that is not UTF-8 cannot be
// written.
Result<std::string> update_journal_text(const UpdateJournal& journal);
std::string_view update_journal_phase_name(UpdateJournalPhase phase);
// The event's payload: each phase carries its own message.
json::Json update_progress_json(const UpdateProgress& progress);

}  // namespace vrl::update

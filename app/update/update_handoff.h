#pragma once
// The last step of an installation: the journal for the updater bootstrap,
// a private copy of the bootstrap from the payload, checked against the
// package manifest, everything synced to the disk, and the copy started
// detached before the program is asked to end.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/update/update_documents.h"
#include "platform/result.h"

namespace vrl::update {

inline constexpr std::string_view kBootstrapCopyName = "Relief Lab Updater.bootstrap.exe";
inline constexpr std::string_view kJournalName = "journal.json";
inline constexpr std::string_view kConfirmationName = "startup-confirmed.txt";

// Written through "<journal>.tmp", synced, then renamed into place.
Status write_update_journal(const UpdateJournal& journal, const std::filesystem::path& journal_path);

// Starts `program` with `args` (no shell) as every child of ours starts,
// with none of our other descriptors and the default signal handling, but
// in a session of its own, sharing our working folder, environment and
// standard streams; nothing waits for it and no handle to it is kept.
Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

struct HandOff {
  std::string session_id;
  std::filesystem::path staging_folder;
  std::string target_version;
  std::uint64_t package_bytes = 0;
  // The extracted package's manifest; the bootstrap copy must match it.
  UpdatePackageManifest package;
};

struct HandOffPorts {
  std::function<void(const UpdateProgress&)> progress;
  std::function<void()> request_exit;
};

Status hand_off_to_bootstrap(const HandOff& hand_off, const HandOffPorts& ports);

}  // namespace vrl::update

#pragma once
// The pregen job manifest (version 1): one pre-generation job for a
// disposable rehearsal workspace. The reader refuses at the first fault:
// the file, the JSON level (in reading order, with line and column), the
// schema, blank fields, the loader, the step count, the safety flags, then
// each step's vocabularies.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace vrl::pregen {

inline constexpr std::string_view kPregenJobSchema = "veyra-relief-lab.pregen-job.v1";
// A manifest lists a handful of steps.
inline constexpr std::uint64_t kMaxPregenManifestBytes = 16u * 1024u * 1024u;

struct PregenJobStep {
  std::string id;
  std::string status;
  std::string shape;
  std::string pattern;
  std::string resourceProfile;
};

// Each flag: not given, false or true.
struct PregenJobSafety {
  std::optional<bool> liveInstanceWrite;
  std::optional<bool> requiresExplicitWorkspace;
  std::optional<bool> requiresEulaConfirmation;
};

// Every text exactly as the document holds it, untrimmed.
struct PregenJobManifest {
  std::string schema;
  std::string jobId;
  std::string minecraftVersion;
  std::string loader;
  std::string seed;
  std::string dimension;
  std::string worldName;
  std::vector<PregenJobStep> steps;
  std::optional<PregenJobSafety> safety;
};

// The JSON level alone: the record read from `text` (no byte-order mark),
// or the message ending in " at line {} column {}".
Result<PregenJobManifest> parse_pregen_manifest_json(std::string_view text);

// Reads the manifest file and checks it; never changes the file.
Result<PregenJobManifest> read_pregen_manifest(const std::filesystem::path& path);

}  // namespace vrl::pregen

#pragma once
// What an existing dedicated-server folder offers the world setup: world
// folders, jars, companion mod jars and a Java executable. Reads only.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/json_fwd.h"
#include "platform/result.h"

namespace vrl::pregen {

struct PregenServerFolderScan {
  std::vector<std::string> worldCandidates;
  std::vector<std::string> jarCandidates;
  std::vector<std::string> artifactCandidates;
  std::vector<std::string> javaCandidates;
  json::Json to_json() const;
};

// `java_home` is JAVA_HOME as the caller read it (none when unset); its
// bin/java is the one Java candidate.
Result<PregenServerFolderScan> inspect_server_folder(const std::filesystem::path& server_root,
                                                     const std::optional<std::string>& java_home);

}  // namespace vrl::pregen

#pragma once
// What an existing dedicated-server folder offers the world setup: world
// folders, jars, companion mod jars and a Java executable. Reads only.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/json_fwd.h"
#include "platform/result.h"
#include "pregen/documents/java_runtime_search.h"

namespace vrl::pregen {

struct PregenServerFolderScan {
  std::vector<std::string> worldCandidates;
  std::vector<std::string> jarCandidates;
  std::vector<std::string> artifactCandidates;
  std::vector<std::string> javaCandidates;
  json::Json to_json() const;
};

// The one Java candidate is the runtime `find_java_runtime` finds in the
// caller's environment.
Result<PregenServerFolderScan> inspect_server_folder(const std::filesystem::path& server_root,
                                                     const JavaSearchEnvironment& java_environment);

}  // namespace vrl::pregen

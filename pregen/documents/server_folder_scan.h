#pragma once
// What an existing dedicated-server folder offers the world setup: world
// folders, jars, companion mod jars and a Java executable. Reads only.
#include <filesystem>
#include <string>
#include <vector>

#include "contract/command_types.h"
#include "platform/result.h"
#include "pregen/documents/java_runtime_search.h"

namespace vrl::pregen {

using PregenServerFolderScan = contract::PregenServerFolderScan;

// The one Java candidate is the runtime `find_java_runtime` finds in the
// caller's environment.
Result<PregenServerFolderScan> inspect_server_folder(const std::filesystem::path& server_root,
                                                     const JavaSearchEnvironment& java_environment);

}  // namespace vrl::pregen

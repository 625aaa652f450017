#pragma once
// Parses the carried vanilla data of the version the saved settings name while
// the page is still loading, and compiles its vanilla overworld stack, so
// the page's first stack install finds both ready.
#include <filesystem>
#include <string>

#include "platform/json_fwd.h"
#include "platform/shell/blocking_pool.h"

namespace vrl::app {

// The map's version in a settings document, or the page's default.
std::string settings_minecraft_version(const json::SortedJson* document);

// Queues the parse and the compilation on the pool for the version named by
// the settings file in `settings_folder` (empty: none); failures are left to
// the install.
void warm_vanilla_resources(shell::BlockingPool& pool, std::filesystem::path settings_folder);

}  // namespace vrl::app

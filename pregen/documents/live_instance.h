#pragma once
// Whether a path looks like a launcher's game instance or a live world, so
// the disposable rehearsal never writes there. Looks at the path's text
// only; touches no file.
#include <filesystem>

namespace vrl::pregen {

// True when a component (ASCII letters compared in lower case) contains
// "curseforge" or the second launcher's data-folder name, equals
// "instances" or ".minecraft", or is "minecraft" directly followed by
// "saves". Roots, ".", ".." are not components here.
bool looks_like_live_instance(const std::filesystem::path& path);

}  // namespace vrl::pregen

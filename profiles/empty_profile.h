#pragma once
// Why a profile path offers nothing to preview: a file that is neither a mod
// JAR nor a datapack ZIP, or a folder without an archive where a profile
// keeps its mods and datapacks. The scan answers such a path with an empty
// summary (staging the imported collection relies on that); loading it as
// the page's profile is refused with what was found and where was looked.
#include <optional>
#include <string>
#include <string_view>

#include "profiles/summary_document.h"

namespace vrl::profiles {

enum class EmptyProfileKind { not_an_archive, no_archives_found };

struct EmptyProfile {
  EmptyProfileKind kind;
  std::string message;
};

// Nothing when the summary has preview sources. `profile_path` is the path
// the summary was built from, resolved the same way again.
std::optional<EmptyProfile> find_empty_profile(std::string_view profile_path,
                                               const NativeSourceProfileSummary& summary);

}  // namespace vrl::profiles

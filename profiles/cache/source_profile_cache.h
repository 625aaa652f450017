#pragma once
// Keeps the last summary of each profile in one file under the local
// application folder and hands it back while the profile's signature is
// unchanged. An optimisation only: a missing or stale file is a silent miss,
// a file that cannot be written, or a FIFO, device or oversized file in the
// cache file's place, costs a warning on standard error.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string_view>

#include "platform/result.h"
#include "profiles/cache/cache_document.h"
#include "profiles/summary_document.h"

namespace vrl::profiles {

// The cache's folder under the local application folder.
inline constexpr std::string_view kCacheFolderName = "source-profile-summaries";
// A cache file holds one summary; even a very large modpack stays far below.
inline constexpr std::size_t kMaxCacheFileBytes = 256u * 1024u * 1024u;

// What the cache calls out to: the scan on a miss, and where its warnings go.
struct SummaryCachePorts {
  std::function<Result<NativeSourceProfileSummary>(std::string_view)> build_summary;
  std::ostream* warnings;
  static SummaryCachePorts standard();
};

Result<NativeSourceProfileSummary> load_cached_source_profile_summary(
    std::string_view profile_path, const std::filesystem::path& cache_folder,
    const SummaryCachePorts& ports = SummaryCachePorts::standard());

// <cache folder>/<md5 of resolvedPath>.json
std::filesystem::path source_profile_cache_path(const std::filesystem::path& cache_folder,
                                                std::string_view resolved_path);

// Published through a temporary sibling moved over the cache file.
Status write_source_profile_cache(const std::filesystem::path& cache_file, const ProfileSignature& signature,
                                  const NativeSourceProfileSummary& summary);

}  // namespace vrl::profiles

/*
 * Returns a profile's summary from its cache file when the stored signature matches the files on
 * disk, and otherwise builds and stores it. A signature is taken before and after each build, and
 * a summary is stored only when the two agree. If they differ, the build is repeated once. Trouble
 * with the cache file costs a rebuild or a warning but does not fail the load; errors from the
 * signature or the build do.
 */
#include "profiles/cache/source_profile_cache.h"

#include <unistd.h>

#include <chrono>
#include <iostream>
#include <system_error>

#include "platform/digest.h"
#include "platform/shell/durable_write.h"
#include "profiles/cache/profile_signature.h"
#include "platform/bounded_read.h"
#include "profiles/profile_scan.h"
#include "worldgen_core/sources/message_text.h"
#include "worldgen_core/sources/profile_folders.h"

namespace vrl::profiles {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kChangedTwiceWarning =
    "VRL source profile cache warning: profile changed twice while its summary was building; result was not cached.";

// A clock set before the epoch gives 0 instead of wrapping to a huge number.
std::uint64_t now_nanos() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return nanos < 0 ? 0 : static_cast<std::uint64_t>(nanos);
}

// Each failure here is a miss, so a damaged or outdated cache file leads to a rebuild, and the new
// summary then replaces it.
std::optional<NativeSourceProfileSummary> cached_summary(const fs::path& cache_file, const ProfileSignature& fresh,
                                                         std::ostream& warnings) {
  auto text = read_bounded_file(cache_file, kMaxCacheFileBytes);
  if (!text) {
    // Something other than a missing or unreadable file was put there.
    const auto fault = text.error().fault;
    if (fault == BoundedReadFault::not_regular_file || fault == BoundedReadFault::too_large) {
      warnings << "VRL source profile cache warning: " << text.error().message() << '\n' << std::flush;
    }
    return std::nullopt;
  }
  if (!wg::is_valid_utf8(*text)) return std::nullopt;
  auto envelope = read_cache_document(*text);
  if (!envelope) return std::nullopt;
  return accept_cache_document(std::move(*envelope), fresh);
}

// A failed write ends as a warning, because the caller already holds a good summary to return.
void publish(const fs::path& cache_file, const ProfileSignature& signature, const NativeSourceProfileSummary& summary,
             std::ostream& warnings) {
  if (auto written = write_source_profile_cache(cache_file, signature, summary); !written) {
    warnings << "VRL source profile cache warning: " << written.error() << '\n' << std::flush;
  }
}

}  // namespace

SummaryCachePorts SummaryCachePorts::standard() {
  return SummaryCachePorts{[](std::string_view path) { return build_source_profile_summary(path); }, &std::cerr};
}

// The digest gives a name of fixed length without slashes, whatever the path holds. Should two
// paths share a name, the stored signature still includes the resolved path, so one profile's
// summary is not taken for the other's.
fs::path source_profile_cache_path(const fs::path& cache_folder, std::string_view resolved_path) {
  return cache_folder / (digest::md5_hex(resolved_path) + ".json");
}

// Creates the missing folders, then writes through a temporary file, so a reader does not meet
// half a document under the final name.
Status write_source_profile_cache(const fs::path& cache_file, const ProfileSignature& signature,
                                  const NativeSourceProfileSummary& summary) {
  const fs::path folder = cache_file.parent_path();
  if (folder.empty()) return fail("Source profile cache path has no parent directory.");
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail("Could not create source profile cache directory: " + error.message());
  const std::string text = write_cache_document(signature, summary);
  // Placed beside the target because a rename works only within one filesystem. The process id and
  // the time keep writers in different processes from sharing a temporary file.
  const fs::path temp =
      folder / (".source-profile-cache-" + std::to_string(::getpid()) + "-" + std::to_string(now_nanos()) + ".tmp");
  // The rename replaces the old file in one step, so it is never deleted first.
  auto published = shell::replace_via_temporary(cache_file, text, temp);
  if (published) return {};
  // Sorts the failed step into two messages: the new text could not be written, or it could not be
  // put in place. There is no default, so a compiler can point out a step added later; the return
  // after the switch covers a value outside the list.
  switch (published.error().step) {
    case shell::DurableStep::create_temp:
    case shell::DurableStep::write_temp:
    case shell::DurableStep::create_new:
    case shell::DurableStep::write_new:
      return fail("Could not write source profile cache: " + published.error().cause);
    case shell::DurableStep::backup:
    case shell::DurableStep::replace:
    case shell::DurableStep::remove_backup:
    case shell::DurableStep::refuse_link:
      return fail("Could not publish source profile cache: " + published.error().cause);
  }
  return fail("Could not publish source profile cache: " + published.error().cause);
}

// Does at most two builds and three signatures, so a profile that keeps changing cannot hold the
// caller in a loop.
Result<NativeSourceProfileSummary> load_cached_source_profile_summary(std::string_view profile_path,
                                                                      const fs::path& cache_folder,
                                                                      const SummaryCachePorts& ports) {
  const fs::path resolved = wg::resolve_existing_path(profile_path);
  // Must come before the build. Taken afterwards, it could match files that changed during the
  // scan and tie an outdated summary to them.
  auto first = build_profile_signature(resolved);
  if (!first) return fail(first.error());
  const fs::path cache_file = source_profile_cache_path(cache_folder, first->resolved_path);
  if (auto hit = cached_summary(cache_file, *first, *ports.warnings)) return std::move(*hit);

  auto summary = ports.build_summary(resolved.native());
  if (!summary) return fail(summary.error());
  auto second = build_profile_signature(resolved);
  if (!second) return fail(second.error());
  // Equal signatures on both sides of the build mean no change was noticed while it ran, so the
  // summary may be stored under them.
  if (*second == *first) {
    publish(cache_file, *first, *summary, *ports.warnings);
    return summary;
  }
  // The profile changed while it was scanned: once more, and keep the result
  // only when nothing moved this time.
  auto rescanned = ports.build_summary(resolved.native());
  if (!rescanned) return fail(rescanned.error());
  auto third = build_profile_signature(resolved);
  if (!third) return fail(third.error());
  // Compared with the second signature, not the first, because the second and third enclose the
  // repeated build. The earlier change no longer matters.
  if (*third == *second) {
    publish(cache_file, *second, *rescanned, *ports.warnings);
  } else {
    *ports.warnings << kChangedTwiceWarning << '\n' << std::flush;
  }
  // Returned even when it was not stored; the next load then finds no match for it and builds
  // again.
  return rescanned;
}

}  // namespace vrl::profiles

#pragma once
// The summary cache file: the summary together with the signature of the
// profile's files it was built against. Read strictly; anything unexpected
// makes the file a miss.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "profiles/summary_document.h"

namespace vrl::profiles {

inline constexpr std::string_view kCacheSchema = "veyra-relief-lab-next.source-profile-summary-cache.v2";

struct ProfileFileStamp {
  std::string role;
  std::string path;
  std::uint64_t size = 0;
  std::uint64_t modified_nanos = 0;
  std::uint64_t created_nanos = 0;
  std::optional<std::string> change_token;
  bool operator==(const ProfileFileStamp&) const = default;
  // Role, path, size, times, token; an absent token first.
  auto operator<=>(const ProfileFileStamp&) const = default;
};

struct ProfileCollectionStamp {
  std::string role;
  std::uint64_t entries = 0;
  bool operator==(const ProfileCollectionStamp&) const = default;
  auto operator<=>(const ProfileCollectionStamp&) const = default;
};

// Equal only when every field is, the lists element by element in order.
struct ProfileSignature {
  std::string resolved_path;
  std::string source_kind;
  std::vector<ProfileFileStamp> files;
  std::vector<ProfileCollectionStamp> collections;
  bool operator==(const ProfileSignature&) const = default;
};

struct CacheEnvelope {
  std::string schema;
  ProfileSignature signature;
  NativeSourceProfileSummary summary;
};

// The whole file's text.
std::string write_cache_document(const ProfileSignature& signature, const NativeSourceProfileSummary& summary);

// Any failure (not JSON, trailing text, a missing or repeated field, a wrong
// type) refuses the file; the schema is not compared here.
Result<CacheEnvelope> read_cache_document(std::string_view text);

// The stored summary when the envelope is of this format and was built
// against exactly `fresh`.
std::optional<NativeSourceProfileSummary> accept_cache_document(CacheEnvelope envelope, const ProfileSignature& fresh);

}  // namespace vrl::profiles

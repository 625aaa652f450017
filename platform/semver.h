#pragma once
// Semantic versions with the syntax and precedence of SemVer 2.0.0, plus a
// total order that lets build metadata decide where precedence ties.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace vrl {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // identifiers between "-" and "+"
  std::vector<std::string> build;        // identifiers after "+"
};

// The version, or the parser's description of the first fault.
Result<SemVer> parse_semver(std::string_view text);

// SemVer 2.0.0 precedence: build metadata is ignored.
std::strong_ordering semver_precedence(const SemVer& a, const SemVer& b);

// Precedence first; on a tie a version without build metadata orders before
// one with it, and two build parts compare identifier by identifier like
// pre-release parts.
std::strong_ordering semver_order(const SemVer& a, const SemVer& b);

}  // namespace vrl

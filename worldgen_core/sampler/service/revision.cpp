/*
 * Splits revision names at their last ':' and picks the revision to evict from an ordered list,
 * keeping no state of its own.
 */
#include "worldgen_core/sampler/service/revision.h"

namespace vrl::wg {

// The result views the caller's text and must not outlive it; "a:b:12" gives "a:b".
std::string_view revision_lane(std::string_view revision) {
  const auto colon = revision.rfind(':');
  return colon == std::string_view::npos ? revision : revision.substr(0, colon);
}

std::optional<std::uint64_t> parse_revision_generation(std::string_view revision) {
  const auto colon = revision.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view digits = revision.substr(colon + 1);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, as unsigned overflow would wrap silently: at 1844674407370955161
    // a digit 5 still fits, a 6 does not.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::size_t> find_evictable_autotune_revision(const std::deque<std::string>& order,
                                                            std::string_view revision,
                                                            std::optional<std::string_view> base) {
  constexpr std::string_view kAutotunePrefix = "autotune-";
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::string& candidate = order[i];
    // An absent base compares unequal to every candidate, so it then protects none.
    if (candidate.starts_with(kAutotunePrefix) && candidate != revision && candidate != base) return i;
  }
  return std::nullopt;
}

}  // namespace vrl::wg

#pragma once
// Revisions name installed preview stack documents. The page forms them as
// "<session>:<generation>"; the text before the last ':' is the lane that
// only ever moves forward to a newer revision.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace vrl::wg {

// The text before the last ':', or the whole revision when it has none.
std::string_view revision_lane(std::string_view revision);

// The unsigned decimal after the last ':' (one leading '+' allowed);
// absent for no ':', an empty or non-digit rest, or a value above 2^64 - 1.
std::optional<std::uint64_t> parse_revision_generation(std::string_view revision);

// Position of the oldest AutoTune candidate ("autotune-" prefix, byte for
// byte) other than `revision` and its `base`; such candidates are evicted
// before anything else.
std::optional<std::size_t> find_evictable_autotune_revision(const std::deque<std::string>& order,
                                                            std::string_view revision,
                                                            std::optional<std::string_view> base = std::nullopt);

}  // namespace vrl::wg

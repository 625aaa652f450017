#pragma once
// The world seed of a seed text: the "seed" of a preview stack document, the
// console's --seed and the page's seed box all follow this one rule.
#include <cstdint>
#include <string>
#include <string_view>

namespace vrl::wg {

// Trimmed of Unicode white space; empty gives 0; an optionally signed
// decimal within the signed 64-bit range gives itself; any other text gives
// the game's string hash (h * 31 + UTF-16 unit, 32-bit wrap) widened.
std::int64_t preview_seed_from_text(std::string_view text);

// The seed of the text as its decimal text, the form a stack document carries.
std::string canonical_seed_text(std::string_view text);

}  // namespace vrl::wg

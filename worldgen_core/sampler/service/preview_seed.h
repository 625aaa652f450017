#pragma once
// The world seed of a preview stack, from the document's "seed" text.
#include <cstdint>
#include <string_view>

namespace vrl::wg {

// Trimmed of Unicode white space; empty gives 0; an optionally signed
// decimal within the signed 64-bit range gives itself; any other text gives
// the game's string hash (h * 31 + UTF-16 unit, 32-bit wrap) widened.
std::int64_t preview_seed_from_text(std::string_view text);

}  // namespace vrl::wg

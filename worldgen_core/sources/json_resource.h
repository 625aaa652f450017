#pragma once
// The forgiving reader for worldgen JSON found in mods and datapacks: byte
// order marks, line comments and trailing commas are tolerated, as the game's
// own loaders tolerate them in practice.
#include <string>
#include <string_view>

#include "platform/json_fwd.h"
#include "platform/result.h"

namespace vrl::wg {

// Arrays and objects may nest this deep; deeper is a parse error.
inline constexpr int kMaxResourceDepth = 128;

// Strict parse with the depth limit; objects keep their members in key order.
Result<json::SortedJson> parse_json_strict(std::string_view text);

// Strict, then without line comments, then also without trailing commas.
// Only the error of the last attempt is reported.
Result<json::SortedJson> parse_json_resource(std::string_view bytes);

// The text with "//" comments dropped outside strings (the line feed stays).
std::string strip_line_comments(std::string_view text);
// The text with every comma dropped whose next non-blank character closes
// an object or array, outside strings.
std::string strip_trailing_commas(std::string_view text);

}  // namespace vrl::wg

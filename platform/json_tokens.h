#pragma once
// A JSON text as the flat list of its tokens, each with the offset just past
// it, for readers whose messages name where reading stopped (line and
// column) and whose records may come as objects or as arrays. The syntax is
// checked by the one JSON parser; only positions are added here. A syntax
// fault ends the list: the tokens before it are kept, and a reader that
// needs more meets the fault where the text has it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_io.h"

namespace vrl::json {

enum class TokenKind { begin_object, end_object, begin_array, end_array, key, scalar };

struct Token {
  TokenKind kind;
  // Offset of the token's first byte and just past its last one.
  std::size_t start = 0;
  std::size_t end = 0;
  // The key's text, or the scalar's value (string, number, boolean, null).
  Json value;
};

struct SyntaxFault {
  std::string cause;
  std::size_t consumed = 0;  // bytes read when it was found
};

struct Tokens {
  std::vector<Token> tokens;
  // The first value of the text ends at the last token; what follows it is
  // the reader's to judge (trailing_start).
  std::optional<SyntaxFault> fault;
};

// Nesting beyond this depth is a syntax fault.
inline constexpr int kMaxTokenDepth = 128;

Tokens tokenize(std::string_view text);

// The first byte after `from` that is not JSON white space; text.size() when none.
std::size_t skip_white_space(std::string_view text, std::size_t from);

// " at line L column C" after `consumed` bytes: lines count from 1, the
// column is the bytes read since the last line feed (0 right after one).
std::string position_suffix(std::string_view text, std::size_t consumed);

// How a value of the wrong kind is named in "invalid type: {}, expected {}":
// null, boolean `true`, integer `5`, floating point `1.5`, string "x",
// sequence, map.
std::string unexpected_value(const Json& value);

}  // namespace vrl::json

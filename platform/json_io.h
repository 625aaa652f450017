#pragma once
// The one reader and writer of JSON text for the whole project.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json_fwd.h"
#include "platform/result.h"

namespace vrl::json {

struct ParseLimits {
  std::size_t max_bytes = 256u * 1024u * 1024u;
  int max_depth = 512;
  bool refuse_duplicate_keys = false;
  // Plain JSON has no byte-order mark; the parser underneath skips one.
  bool refuse_byte_order_mark = false;
};

// Keys that occur more than once in one object, by that object's storage.
// Sorted objects are node-based, so that storage stays in place while the
// parsed value lives and is moved, not copied. The parsed object holds the
// later value of such a key.
using RepeatedKeys = std::map<const SortedJson::object_t*, std::vector<std::string>>;

struct ParsedDocument {
  SortedJson value;
  RepeatedKeys repeated_keys;
};

// Depth of the deepest nesting of arrays and objects, ignoring strings.
int nesting_depth(std::string_view text);

// Parses text under the limits. The error is the parser's own description.
Result<Json> parse(std::string_view text, const ParseLimits& limits = {});
// parse() for a text that may hold one very long string member: the longest
// member value of the top-level object with at least `long_string_chars`
// characters, all printable ASCII other than quote and backslash, skips the
// parser, and the text's own buffer becomes that string. Messages about the
// rest of the text count positions as if that string were empty.
Result<Json> parse_moving_long_string(std::string text, const ParseLimits& limits = {},
                                      std::size_t long_string_chars = std::size_t{1} << 20);
Result<SortedJson> parse_sorted(std::string_view text, const ParseLimits& limits = {});
// For readers whose formats refuse some repeated keys and allow others:
// the repeats are reported, not refused (refuse_duplicate_keys is ignored).
Result<ParsedDocument> parse_noting_repeated_keys(std::string_view text, const ParseLimits& limits = {});

// Compact text, doubles in the shortest form that reads back to the same
// bits with ".0" on whole numbers; non-finite doubles become null.
std::string dump_compact(const Json& value);
std::string dump_compact(const SortedJson& value);
// Two-space indent.
std::string dump_pretty(const Json& value);
// Two-space indent with the members of every object in ascending byte order
// of their keys, whatever order they arrived in; numbers as dump_compact.
std::string dump_pretty_sorted(const Json& value);

// The shortest round-trip text of a double, with ".0" on whole numbers.
std::string format_double(double value);
// The same for a 32-bit float: the shortest text that reads back to the
// same float, not to the double it widens to; non-finite gives null.
std::string format_float(float value);
// The most characters format_double and format_float write.
inline constexpr std::size_t kFloatTextLimit = 32;
// format_float's text written at `out` (room for kFloatTextLimit
// characters); returns the end of what it wrote. For writers of large
// documents that do not want a string a number.
char* write_float(float value, char* out);

}  // namespace vrl::json

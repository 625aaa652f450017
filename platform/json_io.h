#pragma once
// The one reader and writer of JSON text for the whole project.
// ordered_json keeps declared member order for the documents we write;
// SortedJson holds objects ordered by key bytes, as worldgen data is read.
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace vrl::json {

using Json = nlohmann::ordered_json;
using SortedJson = nlohmann::json;

struct ParseLimits {
  std::size_t max_bytes = 256u * 1024u * 1024u;
  int max_depth = 512;
  bool refuse_duplicate_keys = false;
};

// Depth of the deepest nesting of arrays and objects, ignoring strings.
int nesting_depth(std::string_view text);

// Parses text under the limits. The error is the parser's own description.
Result<Json> parse(std::string_view text, const ParseLimits& limits = {});
Result<SortedJson> parse_sorted(std::string_view text, const ParseLimits& limits = {});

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

}  // namespace vrl::json

#pragma once
// The JSON value types by name only, for headers that pass them by
// reference or declare functions over them; code that reads, writes or
// holds a value includes platform/json_io.h.
#include <nlohmann/json_fwd.hpp>

namespace vrl::json {

// ordered_json keeps declared member order for the documents we write;
// SortedJson holds objects ordered by key bytes, as worldgen data is read.
using Json = nlohmann::ordered_json;
using SortedJson = nlohmann::json;

}  // namespace vrl::json

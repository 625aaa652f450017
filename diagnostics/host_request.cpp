#include "diagnostics/host_request.h"

#include <algorithm>
#include <limits>

namespace vrl::diagnostics {
namespace {

constexpr std::string_view kMembers[] = {
    "requestId", "command",  "revision", "payload",  "baseRevision", "minBlockX", "minBlockZ",    "maxBlockX",
    "maxBlockZ", "gridSize", "topN",     "seaLevel", "levelMinY",    "levelMaxY", "databasePath", "changes",
};

Status wrong_type(std::string_view member, std::string_view expected) {
  return fail("invalid type of member " + std::string(member) + ": expected " + std::string(expected));
}

// The member's value, or null when it is absent or null.
const json::SortedJson* given(const json::SortedJson& object, std::string_view member) {
  auto found = object.find(member);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

Status read_text(const json::SortedJson& object, std::string_view member, std::optional<std::string>& target) {
  const json::SortedJson* value = given(object, member);
  if (!value) return {};
  if (!value->is_string()) return wrong_type(member, "a string");
  target = value->get<std::string>();
  return {};
}

Status read_number(const json::SortedJson& object, std::string_view member, std::optional<double>& target) {
  const json::SortedJson* value = given(object, member);
  if (!value) return {};
  if (!value->is_number()) return wrong_type(member, "a number");
  target = value->get<double>();
  return {};
}

Status read_grid_size(const json::SortedJson& object, std::optional<std::int32_t>& target) {
  const json::SortedJson* value = given(object, "gridSize");
  if (!value) return {};
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  if (value->is_number_unsigned() && value->get<std::uint64_t>() <= static_cast<std::uint64_t>(kMax)) {
    target = static_cast<std::int32_t>(value->get<std::uint64_t>());
  } else if (value->is_number_integer() && !value->is_number_unsigned() && value->get<std::int64_t>() >= kMin &&
             value->get<std::int64_t>() <= kMax) {
    target = static_cast<std::int32_t>(value->get<std::int64_t>());
  } else {
    return wrong_type("gridSize", "an integer that fits a signed 32-bit integer");
  }
  return {};
}

Status read_top_n(const json::SortedJson& object, std::optional<std::uint64_t>& target) {
  const json::SortedJson* value = given(object, "topN");
  if (!value) return {};
  // The reader holds every non-negative integer as unsigned.
  if (!value->is_number_unsigned()) return wrong_type("topN", "a non-negative integer");
  target = value->get<std::uint64_t>();
  return {};
}

Status read_changes(const json::SortedJson& object, std::optional<std::vector<wg::StackNumericChange>>& target) {
  const json::SortedJson* value = given(object, "changes");
  if (!value) return {};
  if (!value->is_array()) return wrong_type("changes", "an array of stack changes");
  std::vector<wg::StackNumericChange> changes;
  changes.reserve(value->size());
  for (const json::SortedJson& element : *value) {
    auto change = wg::stack_change_from_json(element);
    if (!change) return fail("invalid member changes: " + change.error());
    changes.push_back(std::move(*change));
  }
  target = std::move(changes);
  return {};
}

Status check_repeats(const json::ParsedDocument& document) {
  auto repeats = document.repeated_keys.find(&document.value.get_ref<const json::SortedJson::object_t&>());
  if (repeats == document.repeated_keys.end()) return {};
  for (const std::string& key : repeats->second) {
    if (std::ranges::find(kMembers, std::string_view(key)) != std::end(kMembers)) {
      return fail("duplicate member " + key);
    }
  }
  return {};
}

}  // namespace

Result<HostRequest> parse_host_request(std::string_view line, const json::ParseLimits& limits) {
  auto document = json::parse_noting_repeated_keys(line, limits);
  if (!document) return fail(document.error());
  json::SortedJson& object = document->value;
  if (!object.is_object()) return fail("a request must be a JSON object");
  if (auto repeats = check_repeats(*document); !repeats) return fail(repeats.error());

  HostRequest request;
  std::optional<std::string> request_id;
  std::optional<std::string> command;
  for (const Status& read : {
           read_text(object, "requestId", request_id),
           read_text(object, "command", command),
           read_text(object, "revision", request.revision),
           read_text(object, "baseRevision", request.baseRevision),
           read_number(object, "minBlockX", request.minBlockX),
           read_number(object, "minBlockZ", request.minBlockZ),
           read_number(object, "maxBlockX", request.maxBlockX),
           read_number(object, "maxBlockZ", request.maxBlockZ),
           read_grid_size(object, request.gridSize),
           read_top_n(object, request.topN),
           read_number(object, "seaLevel", request.seaLevel),
           read_number(object, "levelMinY", request.levelMinY),
           read_number(object, "levelMaxY", request.levelMaxY),
           read_text(object, "databasePath", request.databasePath),
           read_changes(object, request.changes),
       }) {
    if (!read) return fail(read.error());
  }
  if (!request_id) return fail("missing member requestId");
  if (!command) return fail("missing member command");
  request.requestId = std::move(*request_id);
  request.command = std::move(*command);
  // Moved, not copied: an upload's payload is the bulk of its line.
  if (auto payload = object.find("payload"); payload != object.end() && !payload->is_null()) {
    request.payload = std::move(*payload);
  }
  return request;
}

}  // namespace vrl::diagnostics

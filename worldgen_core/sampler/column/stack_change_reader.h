#pragma once
// A numeric change of a preview stack as a value of a JSON record, refused
// with its own reader's text. The program's commands and the console host
// both read it.
#include "platform/json_record.h"
#include "worldgen_core/sampler/column/stack_changes.h"

namespace vrl::json {

template <>
struct ValueReader<wg::StackNumericChange> {
  static constexpr ValueKind kind = ValueKind::record;
  template <typename J>
  static ValueResult<wg::StackNumericChange> read(const J& value) {
    auto change = wg::stack_change_from_json(value);
    if (!change) return refused(std::move(change.error()));
    return std::move(*change);
  }
};

}  // namespace vrl::json

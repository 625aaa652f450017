#pragma once
// How the arguments of the subsystems' own types are read: a pregen
// controller document's kind and a numeric change of a preview stack (a
// chunk's coordinates are read as pregen reads them).
#include "app/command_args.h"
#include "pregen/chunks/chunk_coordinate_json.h"
#include "pregen/documents/pregen_document_kind.h"
#include "worldgen_core/sampler/column/stack_changes.h"

namespace vrl::json {

template <>
struct ValueReader<pregen::PregenDocumentKind> {
  static constexpr ValueKind kind = ValueKind::text;
  static ValueResult<pregen::PregenDocumentKind> read(const Json& v);
};

template <>
struct ValueReader<wg::StackNumericChange> {
  static constexpr ValueKind kind = ValueKind::record;
  static ValueResult<wg::StackNumericChange> read(const Json& v);
};

}  // namespace vrl::json

#pragma once
// How the arguments of the subsystems' own types are read: a pregen
// controller document's kind (a chunk's coordinates are read as pregen reads
// them, a numeric change of a preview stack as the sampler reads it).
#include "app/command_args.h"
#include "pregen/chunks/chunk_coordinate_json.h"
#include "pregen/documents/pregen_document_kind.h"
#include "worldgen_core/sampler/column/stack_change_reader.h"

namespace vrl::json {

template <>
struct ValueReader<pregen::PregenDocumentKind> {
  static constexpr ValueKind kind = ValueKind::text;
  static ValueResult<pregen::PregenDocumentKind> read(const Json& v);
};

}  // namespace vrl::json

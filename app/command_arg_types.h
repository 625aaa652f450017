#pragma once
// How the arguments of the subsystems' own types are read: a pregen
// controller document's kind, a chunk's coordinates and a numeric change of
// a preview stack.
#include "app/command_args.h"
#include "pregen/chunks/chunk_coordinate.h"
#include "pregen/documents/pregen_document_kind.h"
#include "worldgen_core/sampler/column/stack_changes.h"

namespace vrl::app {

template <>
struct ArgDecoder<pregen::PregenDocumentKind> {
  static Result<pregen::PregenDocumentKind> decode(const json::Json& v);
};

// An object {x, z} or a pair [x, z].
template <>
struct ArgDecoder<pregen::ChunkCoordinate> {
  static Result<pregen::ChunkCoordinate> decode(const json::Json& v);
};

template <>
struct ArgDecoder<wg::StackNumericChange> {
  static Result<wg::StackNumericChange> decode(const json::Json& v);
};

}  // namespace vrl::app

/*
 * Keeps the texts of each kind in one switch and serves them through small lookups. The reverse
 * lookup walks the list of kinds and compares names, so a new kind needs both a switch case and an
 * entry in that list.
 */
#include "pregen/documents/pregen_document_kind.h"

namespace vrl::pregen {

namespace {

struct KindNames {
  std::string_view json;
  std::string_view stem;
  std::string_view schema;
};

// The stem becomes part of stored file names, so changing one hides existing documents. A value
// outside the enumerators gives three empty views.
KindNames names_of(PregenDocumentKind kind) {
  switch (kind) {
    case PregenDocumentKind::managed_world:
      return {"managed_world", "managed-world", "veyra-relief-lab.pregen-managed-world.v2"};
    case PregenDocumentKind::queue:
      return {"queue", "queue", "veyra-relief-lab.pregen-queue.v2"};
    case PregenDocumentKind::ledger:
      return {"ledger", "ledger", "veyra-relief-lab.pregen-ledger.v2"};
    case PregenDocumentKind::checkpoint:
      return {"checkpoint", "checkpoint", "veyra-relief-lab.pregen-checkpoint.v2"};
  }
  return {};
}

}  // namespace

std::string_view kind_json_name(PregenDocumentKind kind) { return names_of(kind).json; }
std::string_view kind_file_stem(PregenDocumentKind kind) { return names_of(kind).stem; }
std::string_view kind_schema_id(PregenDocumentKind kind) { return names_of(kind).schema; }

std::optional<PregenDocumentKind> kind_from_json_name(std::string_view name) {
  for (PregenDocumentKind kind : kPregenDocumentKinds) {
    if (kind_json_name(kind) == name) return kind;
  }
  return std::nullopt;
}

}  // namespace vrl::pregen

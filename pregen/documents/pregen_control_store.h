#pragma once
// The pregen controller's documents (managed worlds, the queue, ledgers,
// checkpoints) as "{stem}-{id}.json" files in "pregen-controller" under the
// application configuration folder. The store checks ids and schema ids,
// writes through a passing backup and never looks further into a document.
// Operations on one document run one at a time within the program.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_fwd.h"
#include "platform/result.h"
#include "pregen/documents/pregen_document_kind.h"

namespace vrl::pregen {

inline constexpr std::string_view kPregenStoreFolder = "pregen-controller";
// A queue of many jobs is a few hundred kilobytes; far more is not ours.
inline constexpr std::uint64_t kMaxPregenDocumentBytes = 64u * 1024u * 1024u;

// 1 to 96 bytes, each an ASCII letter, digit, '-' or '_'.
bool is_path_safe_id(std::string_view id);

Status check_pregen_document_schema(PregenDocumentKind kind, const json::Json& document);

std::filesystem::path pregen_document_path(const std::filesystem::path& folder, PregenDocumentKind kind,
                                           std::string_view id);

// The written document's path.
Result<std::filesystem::path> save_pregen_document(const std::filesystem::path& folder, PregenDocumentKind kind,
                                                   std::string_view id, const json::Json& document);

// None when there is no such document.
Result<std::optional<json::Json>> load_pregen_document(const std::filesystem::path& folder, PregenDocumentKind kind,
                                                       std::string_view id);

// Ids of the documents of `kind` that load, in ascending byte order.
Result<std::vector<std::string>> list_pregen_documents(const std::filesystem::path& folder, PregenDocumentKind kind);

}  // namespace vrl::pregen

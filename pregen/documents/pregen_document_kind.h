#pragma once
// The four kinds of pregen controller documents, each with its JSON name,
// its file stem and the schema id its documents must carry.
#include <array>
#include <optional>
#include <string_view>

namespace vrl::pregen {

enum class PregenDocumentKind { managed_world, queue, ledger, checkpoint };

inline constexpr std::array<PregenDocumentKind, 4> kPregenDocumentKinds = {
    PregenDocumentKind::managed_world, PregenDocumentKind::queue, PregenDocumentKind::ledger,
    PregenDocumentKind::checkpoint};

std::string_view kind_json_name(PregenDocumentKind kind);
std::string_view kind_file_stem(PregenDocumentKind kind);
std::string_view kind_schema_id(PregenDocumentKind kind);

// The kind whose JSON name is exactly `name`.
std::optional<PregenDocumentKind> kind_from_json_name(std::string_view name);

}  // namespace vrl::pregen

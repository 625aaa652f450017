#pragma once
// The source-profile summary: what a scan says about one profile, as the
// page and the summary cache read it. Written by the contract's writer with
// every field in declaration order; read strictly (every field required,
// listed keys once, exact JSON types), unknown keys skipped.
#include <map>
#include <string>

#include "contract/command_types.h"
#include "platform/json_fwd.h"
#include "platform/result.h"

namespace vrl::profiles {

class RecordReader;

inline constexpr std::string_view kSummarySchema = contract::kNativeSourceProfileSummarySchema;

// The summary and the records it holds are the contract's; the command and
// the cache write them with its writer (contract/command_types_json.h).
using NativeSourceProfileKind = contract::NativeSourceProfileKind;
using NativeRuntimeIdentity = contract::NativeRuntimeIdentity;
using NativeSourceProfileInventoryCounts = contract::NativeSourceProfileInventoryCounts;
using NativeSourceProfilePreviewSource = contract::NativeSourceProfilePreviewSource;
using NativeStructurePlacementRule = contract::NativeStructurePlacementRule;
using NativeSourceProfileWorldgenCatalog = contract::NativeSourceProfileWorldgenCatalog;
using NativeBiomeColorModes = contract::NativeBiomeColorModes;
using NativeSourceProfileSummary = contract::NativeSourceProfileSummary;

// Biome id to colour text ("#rrggbb"); iterates in byte order of the id.
using ColorMap = std::map<std::string, std::string>;

// Reads a summary from a parsed document; the failure names the broken rule
// and where it was broken.
Result<NativeSourceProfileSummary> read_summary(const RecordReader& reader, const json::SortedJson& value,
                                                const std::string& where);
}  // namespace vrl::profiles

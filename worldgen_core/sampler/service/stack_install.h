#pragma once
// Installing preview stack documents under revisions: whole documents, or
// deltas and numeric changes over an installed one, the lane moved forward,
// at most nine revisions and a bounded number of bytes kept (AutoTune
// candidates evicted first, and never the base of the revision installed).
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "worldgen_core/sampler/service/sampler_service.h"

namespace vrl::wg {

inline constexpr std::size_t kInstalledStackLimit = 9;
// The installed documents together, as compact JSON text; past it the same
// eviction order as the count frees room. A single document above it is refused.
inline constexpr std::size_t kInstalledStackBytesLimit = 256u * 1024u * 1024u;

// The document to install: the parsed payload, or with a base revision a
// deep copy of the base whose top-level keys the payload (a delta) replaces.
Result<StackDocument> read_stack_payload(const SamplerService& service, std::string_view payloadJson,
                                         const std::optional<std::string>& baseRevision);

// Moves the lane forward (never to a smaller generation), stores the
// document under the revision and applies the retention limits.
Status install_stack_document(const SamplerService& service, const std::string& revision, StackDocument document,
                              std::size_t bytes_limit = kInstalledStackBytesLimit);

// The same for a document whose compilation may already be under way or
// done (the installation's own cost check compiles it once).
// `payload_digest` names the whole payload text it came from (empty for a
// delta); `base` is the revision it was made from, which the retention keeps.
Status install_stack_compilation(const SamplerService& service, const std::string& revision,
                                 std::shared_ptr<StackCompilation> compilation,
                                 std::size_t bytes_limit = kInstalledStackBytesLimit, std::string payload_digest = {},
                                 const std::optional<std::string>& base = std::nullopt);

// The compilation of a stack installed from a whole payload with this digest
// and still installed under some revision; none otherwise.
std::shared_ptr<StackCompilation> find_installed_payload(const SamplerService& service,
                                                         std::string_view payload_digest);

// The compilation of a stack installed from a vanilla document of this
// vanilla_definitions_key and still installed; none otherwise.
std::shared_ptr<StackCompilation> find_installed_vanilla(const SamplerService& service, std::string_view key);

// Parse or merge, make the numeric changes, complete a vanilla document from
// the carried vanilla data, then install it; answers the installed
// document's level. A whole payload installed before and still installed
// (by another page, under its own lane) is installed with that compilation:
// the same text always completes and compiles to the same stack. A delta
// and changes over a base revision are made on the base's compiled stack
// when it can take them (stack_derivation.h): neither the base's text nor
// the new document's is read or written; else on the base's document,
// compiled whole.
Result<PreviewStackLevel> apply_preview_stack(const SamplerService& service, const std::string& revision,
                                              std::string_view payloadJson,
                                              const std::optional<std::string>& baseRevision,
                                              std::span<const StackNumericChange> changes = {});

// apply_preview_stack of a whole payload (no base revision) that the caller
// holds parsed already, with a text that reads as it: the text is neither
// read nor written again. Not shared with another lane's equal payload.
Result<PreviewStackLevel> apply_preview_stack_document(const SamplerService& service, const std::string& revision,
                                                       StackDocument document, std::string text);

}  // namespace vrl::wg

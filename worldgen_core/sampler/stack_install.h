#pragma once
// Installing preview stack documents under revisions: whole documents or
// deltas over an installed one, the lane moved forward, at most nine
// revisions kept (AutoTune candidates evicted first).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "worldgen_core/sampler/sampler_service.h"

namespace vrl::wg {

inline constexpr std::size_t kInstalledStackLimit = 9;

// The document to install: the parsed payload, or with a base revision a
// deep copy of the base whose top-level keys the payload (a delta) replaces.
Result<StackDocument> read_stack_payload(const SamplerService& service, std::string_view payloadJson,
                                         const std::optional<std::string>& baseRevision);

// Moves the lane forward (never to a smaller generation), stores the
// document under the revision and applies the retention limit.
Status install_stack_document(const SamplerService& service, const std::string& revision, StackDocument document);

// Parse or merge, complete a vanilla document from the carried vanilla data,
// then install it.
Status apply_preview_stack(const SamplerService& service, const std::string& revision, std::string_view payloadJson,
                           const std::optional<std::string>& baseRevision);

}  // namespace vrl::wg

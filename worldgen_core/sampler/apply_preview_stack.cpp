#include "worldgen_core/sampler/stack_install.h"
#include "worldgen_core/sampler/vanilla_fill_in.h"

namespace vrl::wg {

Status apply_preview_stack(const SamplerService& service, const std::string& revision, std::string_view payloadJson,
                           const std::optional<std::string>& baseRevision) {
  auto document = read_stack_payload(service, payloadJson, baseRevision);
  if (!document) return fail(document.error());
  if (auto filled = fill_in_vanilla_preview_defaults(*document); !filled) return filled;
  return install_stack_document(service, revision, std::move(*document));
}

}  // namespace vrl::wg

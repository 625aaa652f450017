#include "worldgen_core/sampler/compiled_preview_stack.h"
#include "worldgen_core/sampler/stack_install.h"
#include "worldgen_core/sampler/vanilla_fill_in.h"

namespace vrl::wg {

Status apply_preview_stack(const SamplerService& service, const std::string& revision, std::string_view payloadJson,
                           const std::optional<std::string>& baseRevision) {
  auto document = read_stack_payload(service, payloadJson, baseRevision);
  if (!document) return fail(document.error());
  if (auto filled = fill_in_vanilla_preview_defaults(*document); !filled) return filled;
  // A stack too costly to evaluate is refused here, before any worker takes
  // it up; one that does not compile is left for the workers to report.
  try {
    if (auto compiled = read_preview_stack_payload(*document)) {
      if (auto cost = check_evaluation_cost(*compiled); !cost) return cost;
    }
  } catch (...) {
  }
  return install_stack_document(service, revision, std::move(*document));
}

}  // namespace vrl::wg

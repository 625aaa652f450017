#include "platform/digest.h"
#include "worldgen_core/sampler/service/stack_install.h"
#include "worldgen_core/sampler/service/vanilla_fill_in.h"

namespace vrl::wg {

Status apply_preview_stack(const SamplerService& service, const std::string& revision, std::string_view payloadJson,
                           const std::optional<std::string>& baseRevision) {
  // A second page installs the same document as the first under its own lane.
  std::string payload_digest = baseRevision ? std::string() : digest::sha256_hex(payloadJson);
  if (auto installed = find_installed_payload(service, payload_digest)) {
    return install_stack_compilation(service, revision, std::move(installed), kInstalledStackBytesLimit,
                                     std::move(payload_digest));
  }
  auto document = read_stack_payload(service, payloadJson, baseRevision);
  if (!document) return fail(document.error());
  if (auto filled = fill_in_vanilla_preview_defaults(*document); !filled) return filled;
  // A stack too costly to evaluate is refused here, before any worker takes
  // it up; one that does not compile is left for the workers to report.
  // The compilation made for the check is the one the workers share.
  auto compilation = std::make_shared<StackCompilation>(*document);
  try {
    if (auto compiled = compilation->get(service.state().compiler, *document)) {
      if (auto installable = (*compiled)->check_installable(); !installable) return installable;
    }
  } catch (...) {
  }
  return install_stack_compilation(service, revision, std::move(compilation), kInstalledStackBytesLimit,
                                   std::move(payload_digest));
}

}  // namespace vrl::wg

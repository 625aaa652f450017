#include "platform/json_io.h"
#include "platform/digest.h"
#include "worldgen_core/sampler/service/stack_install.h"
#include "worldgen_core/sampler/service/vanilla_fill_in.h"

namespace vrl::wg {
namespace {

Result<PreviewStackLevel> install_with_level(const SamplerService& service, const std::string& revision,
                                             std::shared_ptr<StackCompilation> compilation, std::string payload_digest) {
  PreviewStackLevel level = compilation->level();
  if (auto installed = install_stack_compilation(service, revision, std::move(compilation), kInstalledStackBytesLimit,
                                                 std::move(payload_digest));
      !installed) {
    return fail(installed.error());
  }
  return level;
}

// A stack too costly to evaluate is refused here, before any worker takes
// it up; one that does not compile is left for the workers to report. The
// compilation made for the check is the one the workers share.
Result<PreviewStackLevel> install_checked(const SamplerService& service, const std::string& revision,
                                          const StackDocument& document, std::shared_ptr<StackCompilation> compilation,
                                          std::string payload_digest) {
  try {
    if (auto compiled = compilation->get(service.state().compiler, document)) {
      if (auto installable = (*compiled)->check_installable(); !installable) return fail(installable.error());
    }
  } catch (...) {
  }
  return install_with_level(service, revision, std::move(compilation), std::move(payload_digest));
}

}  // namespace

Result<PreviewStackLevel> apply_preview_stack(const SamplerService& service, const std::string& revision,
                                              std::string_view payloadJson,
                                              const std::optional<std::string>& baseRevision) {
  // A second page installs the same document as the first under its own lane.
  std::string payload_digest = baseRevision ? std::string() : digest::sha256_hex(payloadJson);
  if (auto installed = find_installed_payload(service, payload_digest)) {
    return install_with_level(service, revision, std::move(installed), std::move(payload_digest));
  }
  auto document = read_stack_payload(service, payloadJson, baseRevision);
  if (!document) return fail(document.error());
  if (auto filled = fill_in_vanilla_preview_defaults(*document); !filled) return fail(filled.error());
  auto compilation = std::make_shared<StackCompilation>(*document);
  return install_checked(service, revision, *document, std::move(compilation), std::move(payload_digest));
}

Result<PreviewStackLevel> apply_preview_stack_document(const SamplerService& service, const std::string& revision,
                                                       StackDocument document, std::string text) {
  const std::size_t members = document.is_object() ? document.size() : 0;
  if (auto filled = fill_in_vanilla_preview_defaults(document); !filled) return fail(filled.error());
  // The fill-in only adds members; when it added none the text still reads as the document.
  auto compilation = document.is_object() && document.size() != members
                         ? std::make_shared<StackCompilation>(document)
                         : std::make_shared<StackCompilation>(std::move(text), preview_stack_level(document));
  return install_checked(service, revision, document, std::move(compilation), {});
}

}  // namespace vrl::wg

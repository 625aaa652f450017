#include "platform/digest.h"
#include "platform/json_io.h"
#include "worldgen_core/sampler/service/stack_install.h"
#include "worldgen_core/sampler/service/vanilla_fill_in.h"
#include "worldgen_core/sampler/service/vanilla_twins.h"

namespace vrl::wg {
namespace {

Result<PreviewStackLevel> install_with_level(const SamplerService& service, const std::string& revision,
                                             std::shared_ptr<StackCompilation> compilation, std::string payload_digest,
                                             const std::optional<std::string>& base = std::nullopt) {
  PreviewStackLevel level = compilation->level();
  if (auto installed = install_stack_compilation(service, revision, std::move(compilation), kInstalledStackBytesLimit,
                                                 std::move(payload_digest), base);
      !installed) {
    return fail(installed.error());
  }
  return level;
}

// A stack too costly to evaluate is refused here, before any worker takes
// it up; one that does not compile is left for the workers to report. The
// compilation made for the check is the one the workers share.
Result<PreviewStackLevel> install_checked(const SamplerService& service, const std::string& revision,
                                          StackDocument document, std::shared_ptr<StackCompilation> compilation,
                                          std::string payload_digest,
                                          const std::optional<std::string>& base = std::nullopt) {
  try {
    if (auto compiled = compilation->get(service.state().compiler, std::move(document))) {
      if (auto installable = (*compiled)->check_installable(); !installable) return fail(installable.error());
    }
  } catch (...) {
  }
  return install_with_level(service, revision, std::move(compilation), std::move(payload_digest), base);
}

// The base's document with the delta and the changes, made on the base's
// compiled stack; null when it cannot take them.
std::shared_ptr<StackCompilation> derived_compilation(const SamplerService& service, StackCompilation& base,
                                                      const StackDocument& delta,
                                                      std::span<const StackNumericChange> changes) {
  try {
    auto compiled = base.get(service.state().compiler);
    if (!compiled) return nullptr;
    auto derived = (*compiled)->derive(delta, changes);
    if (!derived) return nullptr;
    return std::make_shared<StackCompilation>(base.derived_document(delta, changes), base.level(), std::move(*derived));
  } catch (...) {
    // A broken invariant of the base shows again where the document is compiled whole.
    return nullptr;
  }
}

Result<PreviewStackLevel> install_document(const SamplerService& service, const std::string& revision,
                                           StackDocument document, std::string payload_digest,
                                           const std::optional<std::string>& base) {
  std::optional<VanillaOrigin> origin;
  if (auto key = vanilla_definitions_key(document)) origin = VanillaOrigin{std::move(*key), document};
  if (auto filled = fill_in_vanilla_preview_defaults(document); !filled) return fail(filled.error());
  auto compilation = std::make_shared<StackCompilation>(document);
  if (origin) compilation->set_vanilla_origin(std::move(*origin));
  return install_checked(service, revision, std::move(document), std::move(compilation), std::move(payload_digest),
                         base);
}

// Members the vanilla key holds equal: a delta leaves them as the twin has them.
constexpr const char* kKeyedMembers[] = {"schema", "surfaceDensityFunctionId", "estimateSurfaceDensityFunctionId",
                                         "terrainDensityFunctionId", "mdfMode"};

// A vanilla document installed as changes over an installed (or prepared,
// vanilla_twins.h) one filled from the same carried definitions (a new
// seed, say): its members, with those the fill-in gives it, laid over the
// twin's compiled stack. None when there is no such twin or it cannot take
// them.
std::optional<Result<PreviewStackLevel>> install_over_vanilla_twin(const SamplerService& service,
                                                                   const std::string& revision,
                                                                   const StackDocument& document,
                                                                   std::string& payload_digest) {
  auto key = vanilla_definitions_key(document);
  if (!key) return std::nullopt;
  auto twin = find_installed_vanilla(service, *key);
  if (!twin) twin = prepared_vanilla_twin(*key);
  auto filled = vanilla_fill_members(document);
  if (!twin || !filled) return std::nullopt;
  StackDocument delta = document;
  for (auto& [member, value] : filled->items()) delta[member] = std::move(value);
  // The twin's document keeps every member its given document had.
  for (const auto& [member, value] : twin->vanilla_origin()->given.items()) {
    if (!delta.contains(member)) return std::nullopt;
  }
  for (const char* member : kKeyedMembers) delta.erase(member);
  auto derived = derived_compilation(service, *twin, delta, {});
  if (!derived) return std::nullopt;
  derived->set_vanilla_origin({std::move(*key), document});
  if (auto installable = derived->ready()->check_installable(); !installable) return fail(installable.error());
  return install_with_level(service, revision, std::move(derived), std::move(payload_digest));
}

}  // namespace

Result<PreviewStackLevel> apply_preview_stack(const SamplerService& service, const std::string& revision,
                                              std::string_view payloadJson,
                                              const std::optional<std::string>& baseRevision,
                                              std::span<const StackNumericChange> changes) {
  if (!baseRevision) {
    // A second page installs the same document as the first under its own lane.
    std::string payload_digest = changes.empty() ? digest::sha256_hex(payloadJson) : std::string();
    if (auto installed = find_installed_payload(service, payload_digest)) {
      return install_with_level(service, revision, std::move(installed), std::move(payload_digest));
    }
    auto document = read_stack_payload(service, payloadJson, std::nullopt);
    if (!document) return fail(document.error());
    if (changes.empty()) {
      if (auto installed = install_over_vanilla_twin(service, revision, *document, payload_digest)) return *installed;
    }
    if (auto changed = apply_stack_changes(*document, changes); !changed) return fail(changed.error());
    return install_document(service, revision, std::move(*document), std::move(payload_digest), std::nullopt);
  }

  auto delta = json::parse_sorted(payloadJson);
  if (!delta) return fail("invalid stack payload JSON: " + delta.error());
  auto installed = find_installed_stack(service, *baseRevision);
  if (!installed) return fail(installed.error().message);
  if (!*installed) return fail("unknown base preview stack revision '" + *baseRevision + "'");
  StackCompilation& base = *(*installed)->compilation;
  if (!base.document_is_object()) return fail("base preview stack is not a JSON object");
  if (!delta->is_object()) return fail("delta stack payload is not a JSON object");
  if (auto derived = derived_compilation(service, base, *delta, changes)) {
    if (auto installable = derived->ready()->check_installable(); !installable) return fail(installable.error());
    return install_with_level(service, revision, std::move(derived), {}, baseRevision);
  }
  auto document = read_stack_payload(service, payloadJson, baseRevision);
  if (!document) return fail(document.error());
  if (auto changed = apply_stack_changes(*document, changes); !changed) return fail(changed.error());
  return install_document(service, revision, std::move(*document), {}, baseRevision);
}

Result<PreviewStackLevel> apply_preview_stack_document(const SamplerService& service, const std::string& revision,
                                                       StackDocument document, std::string text) {
  const std::size_t members = document.is_object() ? document.size() : 0;
  if (auto filled = fill_in_vanilla_preview_defaults(document); !filled) return fail(filled.error());
  // The fill-in only adds members; when it added none the text still reads as the document.
  auto compilation = document.is_object() && document.size() != members
                         ? std::make_shared<StackCompilation>(document)
                         : std::make_shared<StackCompilation>(std::move(text), preview_stack_level(document));
  return install_checked(service, revision, std::move(document), std::move(compilation), {});
}

}  // namespace vrl::wg

/*
 * Builds a new compiled stack from a base, a delta of document members and a list of numeric
 * changes. derive_preview_stack sorts the delta into a seed, view members and members it refuses;
 * DefinitionChanges edits private copies of the touched JSON and parses those again; then the
 * base's program is patched or, for another seed, compiled again. The base itself is only read.
 * Numeric changes need the JSON tables that keep_definitions_json stores, so it has to run on a
 * stack before such changes can be derived from it.
 */
#include "worldgen_core/sampler/column/stack_derivation.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/json_io.h"
#include "worldgen_core/density/density_parse.h"
#include "worldgen_core/density/density_patch.h"
#include "worldgen_core/density/resource_id.h"
#include "worldgen_core/sampler/column/preview_seed.h"

namespace vrl::wg {
namespace {

using ResourceMap = std::map<std::string, std::shared_ptr<const StackDocument>, std::less<>>;

// Document members whose change changes what is compiled (or whether the
// vanilla fill-in runs): a delta that sets one is compiled whole.
bool compiles_member(std::string_view key) {
  // A key not listed here is taken as a view member, so a new document member that affects
  // compilation has to be added. "seed" is absent because derive_preview_stack handles it before
  // asking.
  return key == "schema" || key == "densityFunctions" || key == "noises" || key == "noiseGeneratorSettingsJson" ||
         key == "biomeSourceJson" || key == "surfaceDensityFunctionId" || key == "estimateSurfaceDensityFunctionId" ||
         key == "terrainDensityFunctionId" || key == "mdfMode";
}

// The key of `table` whose definition the registry holds under `id`: of the
// keys that normalise to it, the last in byte order (the registry reads them
// in that order).
std::string winning_key(const StackDocument& table, const std::string& id) {
  // For "minecraft:ridge" the candidates are "minecraft:ridge", ":ridge" and "ridge". With all
  // three in the table "ridge" wins, as 'r' sorts after 'm' and ':' before both. An id of another
  // namespace has itself as its one candidate.
  std::vector<std::string> candidates{id};
  constexpr std::string_view kVanilla = "minecraft:";
  if (id.starts_with(kVanilla)) {
    const std::string path = id.substr(kVanilla.size());
    candidates.push_back(":" + path);
    if (path.find(':') == std::string::npos) candidates.push_back(path);
  }
  std::string winner;
  for (const std::string& key : candidates) {
    if (table.contains(key) && key > winner) winner = key;
  }
  return winner;
}

// The definitions serve both ways of building the stack; the two lists serve the patch alone, as a
// recompile is given just the definitions.
struct ChangedDefinitions {
  std::shared_ptr<const StackDefinitions> definitions;
  std::vector<DensityFunctionChange> functions;
  std::vector<NoiseParametersChange> noises;
};

// Collects the edits of one derivation: apply for the changes in order, then finish. After a false
// from apply the object is to be dropped, since earlier edits stay in its working copies.
class DefinitionChanges {
 public:
  explicit DefinitionChanges(std::shared_ptr<const StackDefinitions> base)
      : shared_(std::move(base)), base_(*shared_) {}

  // Makes one change on the resource's JSON; false when it does not apply.
  bool apply(const StackNumericChange& change) {
    if (!std::isfinite(change.value)) return false;
    const bool function = change.kind == StackChangeKind::density_function;
    if (!function && change.kind != StackChangeKind::noise) return false;
    const std::shared_ptr<const StackDocument>& table = function ? base_.density_functions : base_.noises;
    if (!table) return false;
    std::map<std::string, std::shared_ptr<StackDocument>>& touched = function ? functions_ : noises_;
    auto working = touched.find(change.resource);
    if (working == touched.end()) {
      // The copy is made at the first touch and shared by later changes to the same resource: 0.5
      // and then 0.7 at one pointer leaves 0.7. Starting from current_json keeps the edits of a
      // base that was itself derived.
      const StackDocument* current = current_json(function, *table, change.resource);
      if (current == nullptr) return false;
      working = touched.emplace(change.resource, std::make_shared<StackDocument>(*current)).first;
    }
    auto number = locate_stack_change(working->second.get(), change);
    if (!number) return false;
    **number = change.value;
    return true;
  }

  // The definitions with every touched resource parsed again.
  std::optional<ChangedDefinitions> finish() {
    ChangedDefinitions out;
    if (functions_.empty() && noises_.empty()) {
      out.definitions = shared_;
      return out;
    }
    auto definitions = std::make_shared<StackDefinitions>(base_);
    auto registry = std::make_shared<DensityRegistry>(*base_.registry);
    for (auto& [key, json] : functions_) {
      definitions->changed_density_functions[key] = json;
      const std::string id = normalize_resource_id(key);
      // With both "minecraft:ridge" and "ridge" in the table, a change to the first is kept in the
      // JSON alone: the registry holds the second's definition, so the program must not change.
      if (winning_key(*base_.density_functions, id) != key) continue;
      auto parsed = parse_density_function(*json, base_.mdf_mode);
      if (!parsed) return std::nullopt;
      const auto before = base_.registry->density_functions.find(id);
      if (before == base_.registry->density_functions.end()) return std::nullopt;
      // The patch compares old with new, so both go in. *parsed is copied here, before the next
      // line moves from it.
      out.functions.push_back({id, before->second, *parsed});
      registry->density_functions[id] = std::move(*parsed);
    }
    for (auto& [key, json] : noises_) {
      definitions->changed_noises[key] = json;
      const std::string id = normalize_resource_id(key);
      if (winning_key(*base_.noises, id) != key) continue;
      NoiseParameters parameters = parse_noise_parameters(*json);
      registry->noises[id] = parameters;
      out.noises.push_back({id, std::move(parameters)});
    }
    definitions->registry = std::move(registry);
    out.definitions = std::move(definitions);
    return out;
  }

 private:
  const StackDocument* current_json(bool function, const StackDocument& table, const std::string& key) const {
    const ResourceMap& changed = function ? base_.changed_density_functions : base_.changed_noises;
    if (auto found = changed.find(key); found != changed.end()) return found->second.get();
    const auto found = table.find(key);
    return found == table.end() ? nullptr : &*found;
  }

  std::shared_ptr<const StackDefinitions> shared_;
  // Refers into *shared_, which must stay declared above it: members are initialised in
  // declaration order.
  const StackDefinitions& base_;
  std::map<std::string, std::shared_ptr<StackDocument>> functions_;
  std::map<std::string, std::shared_ptr<StackDocument>> noises_;
};

}  // namespace

std::optional<CompiledPreviewStack> derive_preview_stack(const CompiledPreviewStack& base, const StackDocument& delta,
                                                         std::span<const StackNumericChange> changes) {
  if (!delta.is_object() || !base.definitions || !base.record) return std::nullopt;
  std::int64_t seed = base.context.world_seed;
  // The pointers lead into `delta`, which outlives this call's use of them; the members wait here
  // until there is a new stack to set them on.
  std::vector<std::pair<std::string, const StackDocument*>> view_members;
  for (const auto& [key, value] : delta.items()) {
    if (key == "seed") {
      // Without a seed text the document does not compile at all.
      if (!value.is_string()) return std::nullopt;
      seed = preview_seed_from_text(value.get_ref<const std::string&>());
    } else if (compiles_member(key)) {
      return std::nullopt;
    } else {
      view_members.emplace_back(key, &value);
    }
  }
  DefinitionChanges definition_changes(base.definitions);
  for (const StackNumericChange& change : changes) {
    if (!definition_changes.apply(change)) return std::nullopt;
  }
  auto changed = definition_changes.finish();
  if (!changed) return std::nullopt;

  std::optional<CompiledPreviewStack> stack;
  // A seed text that yields the base's own seed takes the patch path. Both paths receive the
  // changed definitions, so numeric changes hold under a new seed too.
  if (seed != base.context.world_seed) {
    auto compiled = recompile_preview_stack(base, seed, changed->definitions);
    if (!compiled) return std::nullopt;
    stack = std::move(*compiled);
  } else {
    auto program = patch_density_program(*base.record, base.context, changed->functions, changed->noises);
    if (!program) return std::nullopt;
    auto restacked = restack_preview_stack(base, std::move(*program), changed->definitions);
    if (!restacked) return std::nullopt;
    stack = std::move(*restacked);
  }
  for (const auto& [key, value] : view_members) set_stack_view_member(*stack, key, *value);
  return stack;
}

void keep_definitions_json(CompiledPreviewStack& stack, StackDocument& document) {
  if (!stack.definitions || !document.is_object()) return;
  // A missing or non-object member becomes an empty table, so a later change to it fails at the
  // key lookup. The moved-from member stays in the document, which must not be read for its
  // definitions afterwards.
  const auto take = [&](const char* key) {
    const auto found = document.find(key);
    if (found == document.end() || !found->is_object()) {
      return std::make_shared<const StackDocument>(StackDocument::object());
    }
    return std::make_shared<const StackDocument>(std::move(*found));
  };
  auto definitions = std::make_shared<StackDefinitions>(*stack.definitions);
  definitions->density_functions = take("densityFunctions");
  definitions->noises = take("noises");
  stack.definitions = std::move(definitions);
}

}  // namespace vrl::wg

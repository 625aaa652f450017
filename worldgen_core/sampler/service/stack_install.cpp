/*
 * Keeps preview stacks under revision names, within a count limit and a byte limit. Payload text
 * is parsed, or merged over an installed base, into a document; an install takes the document's
 * shared compilation, moves the lane, then records the stack and evicts others until both limits
 * hold. The revision map, its byte total and the arrival order change together under two locks,
 * the map's taken first.
 */
#include "worldgen_core/sampler/service/stack_install.h"

#include <deque>
#include <memory>
#include <vector>

#include "platform/json_io.h"
#include "worldgen_core/sampler/service/revision.h"

namespace vrl::wg {
namespace {

Result<SharedStackDocument> installed_document(const SamplerService& service, const std::string& revision) {
  auto installed = find_installed_stack(service, revision);
  if (!installed) return fail(installed.error().message);
  if (!*installed) return fail("unknown base preview stack revision '" + revision + "'");
  return (*installed)->compilation->document();
}

// With generation 7 current in a lane, installing generation 5 succeeds but leaves the lane alone.
// An equal generation takes the lane over, and so does any revision when either generation does
// not parse.
Status move_lane(const SamplerService& service, const std::string& revision) {
  auto lanes = service.state().current_map->lock();
  if (!lanes) return fail(lanes.error());
  const std::string_view lane = revision_lane(revision);
  auto latest = (*lanes)->find(lane);
  if (latest == (*lanes)->end()) {
    (*lanes)->emplace(std::string(lane), revision);
    return {};
  }
  const auto old_generation = parse_revision_generation(latest->second);
  const auto new_generation = parse_revision_generation(revision);
  if (old_generation && new_generation && *new_generation < *old_generation) return {};
  latest->second = revision;
  return {};
}

}  // namespace

Result<StackDocument> read_stack_payload(const SamplerService& service, std::string_view payloadJson,
                                         const std::optional<std::string>& baseRevision) {
  auto payload = json::parse_sorted(payloadJson);
  if (!payload) return fail("invalid stack payload JSON: " + payload.error());
  if (!baseRevision) return std::move(*payload);

  auto base = installed_document(service, *baseRevision);
  if (!base) return fail(base.error());
  // Copied because the installed document is shared with its compilation and must not change.
  StackDocument merged = **base;
  if (!merged.is_object()) return fail("base preview stack is not a JSON object");
  if (!payload->is_object()) return fail("delta stack payload is not a JSON object");
  // Values are replaced whole, not merged deeper: base {y: 64, noises: {a, b}} with delta {noises:
  // {c}} gives {y: 64, noises: {c}}. A null in the delta is stored as null and does not remove the
  // key.
  for (auto& [key, value] : payload->items()) merged[key] = std::move(value);
  return merged;
}

// The revision to evict: an AutoTune candidate first, else the oldest; never
// the revision being installed nor its base, while another is left.
std::size_t eviction_victim(const std::deque<std::string>& order, const std::string& revision,
                            const std::optional<std::string>& base) {
  const std::optional<std::string_view> kept_base = base ? std::optional<std::string_view>(*base) : std::nullopt;
  if (auto autotune = find_evictable_autotune_revision(order, revision, kept_base)) return *autotune;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i] != revision && order[i] != kept_base) return i;
  }
  // Reached when only the new revision and its base are left: [base, new] gives 0 and [new, base]
  // gives 1, so the base goes and the new stack stays.
  return order.front() == revision && order.size() > 1 ? 1 : 0;
}

Status install_stack_document(const SamplerService& service, const std::string& revision, StackDocument document,
                              std::size_t bytes_limit) {
  return install_stack_compilation(service, revision, std::make_shared<StackCompilation>(document), bytes_limit);
}

std::shared_ptr<StackCompilation> find_installed_payload(const SamplerService& service,
                                                         std::string_view payload_digest) {
  // Stacks without a whole payload carry an empty digest, so an empty one would match an unrelated
  // stack.
  if (payload_digest.empty()) return nullptr;
  auto stacks = service.state().stack_map->lock();
  if (!stacks) return nullptr;
  for (const auto& [revision, stack] : (*stacks)->by_revision) {
    if (stack.payload_digest == payload_digest) return stack.compilation;
  }
  return nullptr;
}

std::shared_ptr<StackCompilation> find_installed_vanilla(const SamplerService& service, std::string_view key) {
  auto stacks = service.state().stack_map->lock();
  if (!stacks) return nullptr;
  for (const auto& [revision, stack] : (*stacks)->by_revision) {
    const auto& origin = stack.compilation->vanilla_origin();
    if (origin && origin->key == key) return stack.compilation;
  }
  return nullptr;
}

Status install_stack_compilation(const SamplerService& service, const std::string& revision,
                                 std::shared_ptr<StackCompilation> compilation, std::size_t bytes_limit,
                                 std::string payload_digest, const std::optional<std::string>& base) {
  const std::size_t bytes = compilation->bytes();
  // Refused before the lane or the store is touched. This also lets the eviction loop end, since
  // the new stack alone fits the limit.
  if (bytes > bytes_limit) {
    return fail("preview stack of " + std::to_string(bytes) + " bytes exceeds the " + std::to_string(bytes_limit) +
                " bytes kept for installed preview stacks");
  }
  if (auto lane = move_lane(service, revision); !lane) return lane;

  SamplerState& state = service.state();
  // Must be declared ahead of the locks, because locals are destroyed in reverse order.
  std::vector<InstalledStack> released;  // freed after the locks are let go
  auto stacks = state.stack_map->lock();
  if (!stacks) return fail(stacks.error());
  auto order = state.stack_order.lock();
  if (!order) return fail(order.error());
  auto& by_revision = (*stacks)->by_revision;
  auto existing = by_revision.find(revision);
  std::size_t& kept_bytes = (*stacks)->bytes;
  if (existing == by_revision.end()) {
    (*order)->push_back(revision);
    by_revision.emplace(
        revision, InstalledStack{std::move(compilation), ++(*stacks)->installs, bytes, std::move(payload_digest)});
  } else {
    // A reinstalled revision keeps its place in the order and so its age. Its old bytes come off
    // first: with 200 MiB kept, replacing 50 by 120 makes 270 and starts eviction at a limit of
    // 256.
    kept_bytes -= existing->second.bytes;
    released.push_back(std::move(existing->second));
    existing->second = InstalledStack{std::move(compilation), ++(*stacks)->installs, bytes, std::move(payload_digest)};
  }
  kept_bytes += bytes;
  while ((*order)->size() > kInstalledStackLimit || kept_bytes > bytes_limit) {
    const std::size_t victim = eviction_victim(**order, revision, base);
    // Each queued revision has a map entry, so the result is used unchecked; erase from both
    // together to keep that true.
    auto evicted = by_revision.find((**order)[victim]);
    kept_bytes -= evicted->second.bytes;
    released.push_back(std::move(evicted->second));
    by_revision.erase(evicted);
    (*order)->erase((*order)->begin() + static_cast<std::ptrdiff_t>(victim));
  }
  return {};
}

}  // namespace vrl::wg

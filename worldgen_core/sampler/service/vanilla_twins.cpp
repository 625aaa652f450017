/*
 * Compiles vanilla documents ahead of need and keeps the results in one process-wide map by
 * definitions key, guarded by its mutex. Entries stay for the life of the process.
 */
#include "worldgen_core/sampler/service/vanilla_twins.h"

#include <map>
#include <mutex>
#include <string>

#include "worldgen_core/sampler/service/vanilla_fill_in.h"

namespace vrl::wg {
namespace {

struct PreparedTwins {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<StackCompilation>, std::less<>> by_key;
};

PreparedTwins& prepared() {
  static PreparedTwins twins;
  return twins;
}

}  // namespace

void prepare_vanilla_twin(StackDocument document, const SamplerCompiler& compiler) {
  auto key = vanilla_definitions_key(document);
  if (!key || prepared_vanilla_twin(*key)) return;
  // Copied before the fill-in, which adds the very definitions whose absence gives a document its
  // key.
  VanillaOrigin origin{*key, document};
  if (!fill_in_vanilla_preview_defaults(document)) return;
  auto compilation = std::make_shared<StackCompilation>(document);
  try {
    if (!compilation->get(compiler, std::move(document))) return;
  } catch (...) {
    return;  // left for an install to report
  }
  compilation->set_vanilla_origin(std::move(origin));
  PreparedTwins& twins = prepared();
  // Locked for the insert only, not while compiling. If two threads prepare the same key, emplace
  // keeps the first result.
  std::lock_guard lock(twins.mutex);
  twins.by_key.emplace(*key, std::move(compilation));
}

std::shared_ptr<StackCompilation> prepared_vanilla_twin(std::string_view key) {
  PreparedTwins& twins = prepared();
  std::lock_guard lock(twins.mutex);
  const auto found = twins.by_key.find(key);
  return found == twins.by_key.end() ? nullptr : found->second;
}

}  // namespace vrl::wg

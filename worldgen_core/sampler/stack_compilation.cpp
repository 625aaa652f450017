#include "worldgen_core/sampler/stack_compilation.h"

namespace vrl::wg {

Result<SharedCompiledSampler> StackCompilation::get(const SamplerCompiler& compiler) {
  // Held while compiling: a second worker would only compile the same stack.
  std::lock_guard lock(mutex_);
  if (compiled_) return compiled_;
  auto compiled = compiler(*document_);
  if (!compiled) return compiled;
  compiled_ = std::move(*compiled);
  return compiled_;
}

SharedCompiledSampler StackCompilation::ready() const {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return nullptr;
  return compiled_;
}

}  // namespace vrl::wg

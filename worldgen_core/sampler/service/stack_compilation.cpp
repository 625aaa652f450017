#include "worldgen_core/sampler/service/stack_compilation.h"

#include <malloc.h>

#include "platform/json_io.h"

namespace vrl::wg {

StackCompilation::StackCompilation(const StackDocument& document)
    : text_(json::dump_compact(document)), level_(preview_stack_level(document)) {}

Result<SharedStackDocument> StackCompilation::document() const {
  auto parsed = json::parse_sorted(text_);
  if (!parsed) return fail("installed preview stack unreadable: " + parsed.error());
  return SharedStackDocument(std::make_shared<const StackDocument>(std::move(*parsed)));
}

Result<SharedCompiledSampler> StackCompilation::get(const SamplerCompiler& compiler) {
  // Held while compiling: a second worker would only compile the same stack.
  std::lock_guard lock(mutex_);
  if (compiled_) return compiled_;
  Result<SharedCompiledSampler> compiled = fail("not compiled");
  {
    auto document = this->document();
    if (!document) return fail(document.error());
    compiled = compiler(**document);
  }
  // The parsed document, many times its text, is gone again: hand its
  // memory back rather than leave it in this thread's heap.
  malloc_trim(0);
  if (!compiled) return compiled;
  compiled_ = std::move(*compiled);
  return compiled_;
}

Result<SharedCompiledSampler> StackCompilation::get(const SamplerCompiler& compiler, const StackDocument& document) {
  std::lock_guard lock(mutex_);
  if (compiled_) return compiled_;
  auto compiled = compiler(document);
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

#pragma once
// An installed stack document and its one compilation. The first worker or
// region scan that needs the compiled stack compiles it (or the
// installation already did); everyone after shares the result read-only,
// whatever the number of workers. The document is kept as compact JSON
// text: parsed, a worldgen document takes many times the memory of its
// text, and it is read again only to compile it, to build a delta on it or
// for a probe.
#include <cstddef>
#include <mutex>
#include <string>

#include "platform/result.h"
#include "worldgen_core/sampler/column/compiled_sampler.h"
#include "worldgen_core/sampler/service/stack_level.h"

namespace vrl::wg {

class StackCompilation {
 public:
  explicit StackCompilation(const StackDocument& document);
  // The same from a text the caller already holds, which must read as the
  // document (any spacing or member order), with the document's level.
  StackCompilation(std::string text, PreviewStackLevel level) : text_(std::move(text)), level_(std::move(level)) {}

  // The document's size as compact JSON text.
  std::size_t bytes() const { return text_.size(); }

  // The document's level, worked out once when it was installed.
  const PreviewStackLevel& level() const { return level_; }

  // The document, read again from its text.
  Result<SharedStackDocument> document() const;

  // The compiled stack, compiled with `compiler` on first use; callers that
  // come meanwhile wait for it. A failed compilation is not kept: the next
  // caller tries again and gets the same text. What compilation throws
  // passes to the caller.
  Result<SharedCompiledSampler> get(const SamplerCompiler& compiler);
  // The same with the document at hand (the installation's own), so that
  // it is not read again.
  Result<SharedCompiledSampler> get(const SamplerCompiler& compiler, const StackDocument& document);

  // The compiled stack if one is at hand now, without compiling or waiting.
  SharedCompiledSampler ready() const;

 private:
  const std::string text_;
  const PreviewStackLevel level_;
  mutable std::mutex mutex_;
  SharedCompiledSampler compiled_;
};

}  // namespace vrl::wg

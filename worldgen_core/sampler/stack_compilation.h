#pragma once
// The one compilation of an installed stack document. The first worker or
// region scan that needs it compiles it (or the installation already did);
// everyone after shares the result read-only, whatever the number of
// workers.
#include <mutex>

#include "platform/result.h"
#include "worldgen_core/sampler/compiled_sampler.h"

namespace vrl::wg {

class StackCompilation {
 public:
  explicit StackCompilation(SharedStackDocument document) : document_(std::move(document)) {}

  const SharedStackDocument& document() const { return document_; }

  // The compiled stack, compiled with `compiler` on first use; callers that
  // come meanwhile wait for it. A failed compilation is not kept: the next
  // caller tries again and gets the same text. What compilation throws
  // passes to the caller.
  Result<SharedCompiledSampler> get(const SamplerCompiler& compiler);

  // The compiled stack if one is at hand now, without compiling or waiting.
  SharedCompiledSampler ready() const;

 private:
  const SharedStackDocument document_;
  mutable std::mutex mutex_;
  SharedCompiledSampler compiled_;
};

}  // namespace vrl::wg

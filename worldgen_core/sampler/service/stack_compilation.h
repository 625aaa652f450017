#pragma once
// An installed stack document and its one compilation. The first worker or
// region scan that needs the compiled stack compiles it (or the
// installation already did); everyone after shares the result read-only,
// whatever the number of workers. The document is kept as compact JSON
// text: parsed, a worldgen document takes many times the memory of its
// text, and it is read again only to compile it, to build a delta on it or
// for a probe. A document installed as changes over a base keeps the text
// the changes started from, shared, and the changes themselves: its
// compiled stack was made from the base's, and its text is never written.
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"
#include "worldgen_core/sampler/column/compiled_sampler.h"
#include "worldgen_core/sampler/column/stack_changes.h"
#include "worldgen_core/sampler/service/stack_level.h"

namespace vrl::wg {

// A document made of a whole one and changes: the whole document's text,
// the members set on it since (an object, later sets replacing earlier
// ones) and the numeric changes made since, in order, one per number.
struct DerivedDocument {
  std::shared_ptr<const std::string> text;
  StackDocument members;
  std::vector<StackNumericChange> changes;
};

// A document installed from a vanilla document (vanilla_fill_in.h): what
// its carried definitions are, and the document as it was given.
struct VanillaOrigin {
  std::string key;
  StackDocument given;
};

class StackCompilation {
 public:
  explicit StackCompilation(const StackDocument& document);
  // The same from a text the caller already holds, which must read as the
  // document (any spacing or member order), with the document's level.
  StackCompilation(std::string text, PreviewStackLevel level);
  // A document made of changes, with the stack compiled for it.
  StackCompilation(DerivedDocument derived, PreviewStackLevel level, SharedCompiledSampler compiled);

  // What the document keeps in memory: its text (shared with the documents
  // made of it) and, for one made of changes, the changes.
  std::size_t bytes() const { return bytes_; }

  // The document's level, worked out once when it was installed.
  const PreviewStackLevel& level() const { return level_; }

  // The document, read again from its text (and its changes made again).
  Result<SharedStackDocument> document() const;

  // Whether the document is a JSON object, which a delta can be laid over.
  bool document_is_object() const;

  // This document with `delta`'s members set and `changes` made, as a
  // document made of changes (nothing is written or read).
  DerivedDocument derived_document(const StackDocument& delta, std::span<const StackNumericChange> changes) const;

  // Whether the document was installed as changes over a base.
  bool derived() const { return !derived_.members.is_null(); }

  // The compiled stack, compiled with `compiler` on first use; callers that
  // come meanwhile wait for it. A failed compilation is not kept: the next
  // caller tries again and gets the same text. What compilation throws
  // passes to the caller.
  Result<SharedCompiledSampler> get(const SamplerCompiler& compiler);
  // The same with the document at hand (the installation's own), so that
  // it is not read again.
  Result<SharedCompiledSampler> get(const SamplerCompiler& compiler, StackDocument document);

  // The compiled stack if one is at hand now, without compiling or waiting.
  SharedCompiledSampler ready() const;

  // Set once, before the compilation is installed.
  void set_vanilla_origin(VanillaOrigin origin) { vanilla_origin_ = std::move(origin); }
  const std::optional<VanillaOrigin>& vanilla_origin() const { return vanilla_origin_; }

 private:
  Result<StackDocument> read_document() const;

  // The text, and for a document made of changes its members and changes
  // (members null otherwise).
  DerivedDocument derived_;
  const PreviewStackLevel level_;
  std::size_t bytes_ = 0;
  std::optional<VanillaOrigin> vanilla_origin_;
  mutable std::mutex mutex_;
  SharedCompiledSampler compiled_;
};

}  // namespace vrl::wg

/*
 * Holds an installed document as JSON text, plus any member overrides and numeric changes to
 * replay over it, and turns that into a compiled sampler at most once. Reading parses the text,
 * sets the members, then makes the changes. Both get() overloads store their result under one
 * mutex, and ready() looks at that result without waiting. The text, members and changes stay as
 * constructed here, so they are read without the lock.
 */
#include "worldgen_core/sampler/service/stack_compilation.h"

#include <malloc.h>

#include <map>
#include <tuple>

#include "platform/json_io.h"

namespace vrl::wg {
namespace {

std::size_t changes_bytes(const DerivedDocument& derived) {
  std::size_t bytes = json::dump_compact(derived.members).size();
  for (const StackNumericChange& change : derived.changes) {
    bytes += sizeof change + change.resource.size() + change.pointer.size();
  }
  return bytes;
}

}  // namespace

StackCompilation::StackCompilation(const StackDocument& document)
    : StackCompilation(json::dump_compact(document), preview_stack_level(document)) {}

// Null members are what make derived() false. The size comes from the stored text because the
// parameter has been moved from by then.
StackCompilation::StackCompilation(std::string text, PreviewStackLevel level)
    : derived_{std::make_shared<const std::string>(std::move(text)), nullptr, {}},
      level_(std::move(level)),
      bytes_(derived_.text->size()) {}

StackCompilation::StackCompilation(DerivedDocument derived, PreviewStackLevel level, SharedCompiledSampler compiled)
    : derived_(std::move(derived)), level_(std::move(level)), compiled_(std::move(compiled)) {
  // The shared text counts in full for each document that holds it: two documents over one
  // 1000-byte text report at least 1000 bytes each.
  bytes_ = derived_.text->size() + changes_bytes(derived_);
}

Result<StackDocument> StackCompilation::read_document() const {
  auto parsed = json::parse_sorted(*derived_.text);
  if (!parsed) return fail("installed preview stack unreadable: " + parsed.error());
  if (derived()) {
    // Members go in first; setting one after the numeric changes would overwrite any change made
    // inside it.
    for (const auto& [key, value] : derived_.members.items()) (*parsed)[key] = value;
    if (auto changed = apply_stack_changes(*parsed, derived_.changes); !changed) {
      return fail("installed preview stack unreadable: " + changed.error());
    }
  }
  return std::move(*parsed);
}

Result<SharedStackDocument> StackCompilation::document() const {
  auto document = read_document();
  if (!document) return fail(document.error());
  return SharedStackDocument(std::make_shared<const StackDocument>(std::move(*document)));
}

bool StackCompilation::document_is_object() const { return derived() || derived_.text->starts_with('{'); }

DerivedDocument StackCompilation::derived_document(const StackDocument& delta,
                                                   std::span<const StackNumericChange> changes) const {
  // Earlier members and changes are copied along with the text pointer, so a delta on a delta
  // still replays over one text, not a chain.
  DerivedDocument out{derived_.text, derived() ? derived_.members : StackDocument::object(), {}};
  for (const auto& [key, value] : delta.items()) out.members[key] = value;
  // One change per number: a later change of a number replaces the earlier.
  using Key = std::tuple<StackChangeKind, std::string_view, std::string_view>;
  std::map<Key, std::size_t> last;
  std::vector<const StackNumericChange*> all;
  for (const StackNumericChange& change : derived_.changes) all.push_back(&change);
  for (const StackNumericChange& change : changes) all.push_back(&change);
  // For changes A, B and a later A, the map ends with A at 2 and B at 1, so the next loop keeps B,
  // then the later A.
  for (std::size_t i = 0; i < all.size(); ++i) last[Key{all[i]->kind, all[i]->resource, all[i]->pointer}] = i;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (last[Key{all[i]->kind, all[i]->resource, all[i]->pointer}] == i) out.changes.push_back(*all[i]);
  }
  return out;
}

Result<SharedCompiledSampler> StackCompilation::get(const SamplerCompiler& compiler) {
  // Held while compiling: a second worker would only compile the same stack.
  std::lock_guard lock(mutex_);
  if (compiled_) return compiled_;
  Result<SharedCompiledSampler> compiled = fail("not compiled");
  {
    auto document = read_document();
    if (!document) return fail(document.error());
    compiled = compiler(std::move(*document));
  }
  // The parsed document, many times its text, is gone again: hand its
  // memory back rather than leave it in this thread's heap.
  malloc_trim(0);
  if (!compiled) return compiled;
  compiled_ = std::move(*compiled);
  return compiled_;
}

Result<SharedCompiledSampler> StackCompilation::get(const SamplerCompiler& compiler, StackDocument document) {
  std::lock_guard lock(mutex_);
  // If another caller compiled first, the given document is dropped unused.
  if (compiled_) return compiled_;
  auto compiled = compiler(std::move(document));
  if (!compiled) return compiled;
  compiled_ = std::move(*compiled);
  return compiled_;
}

SharedCompiledSampler StackCompilation::ready() const {
  // A running compilation holds the mutex throughout, so null can mean busy as well as not
  // compiled.
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return nullptr;
  return compiled_;
}

}  // namespace vrl::wg

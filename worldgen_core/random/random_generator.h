#pragma once
// One generator of either kind behind the operations noise construction
// needs. A closed pair, so a variant with a visit per operation.
#include <cstdint>
#include <variant>

#include "worldgen_core/random/legacy_random.h"
#include "worldgen_core/random/xoroshiro_random_source.h"

namespace vrl::wg {

class PositionalRandomFactory;

class RandomGenerator {
 public:
  RandomGenerator(LegacyRandom random) : source_(random) {}
  RandomGenerator(XoroshiroRandomSource random) : source_(random) {}

  bool is_legacy() const { return std::holds_alternative<LegacyRandom>(source_); }

  double next_float() {
    return std::visit([](auto& r) { return r.next_float(); }, source_);
  }
  double next_double() {
    return std::visit([](auto& r) { return r.next_double(); }, source_);
  }
  // Callers pass bounds of 1 to 256.
  std::int32_t next_int(std::int32_t bound) {
    if (auto* legacy = std::get_if<LegacyRandom>(&source_)) return legacy->next_int(bound);
    return static_cast<std::int32_t>(
        std::get<XoroshiroRandomSource>(source_).next_int(static_cast<std::uint32_t>(bound)));
  }
  void skip(std::uint64_t count) {
    std::visit([count](auto& r) { r.skip(count); }, source_);
  }
  std::int64_t next_long() {
    return std::visit([](auto& r) { return static_cast<std::int64_t>(r.next_long()); }, source_);
  }

  // A positional factory of the same kind, seeded from this generator's
  // next draws (one long for legacy, two for Xoroshiro).
  PositionalRandomFactory fork_positional();

  const std::variant<LegacyRandom, XoroshiroRandomSource>& source() const { return source_; }

 private:
  std::variant<LegacyRandom, XoroshiroRandomSource> source_;
};

}  // namespace vrl::wg

/*
 * Identifies a world by the hash of its level.dat, then looks for the seed under the same root and
 * adds it as decimal text.
 */
#include "pregen/chunks/world_root_inspection.h"

#include "pregen/chunks/level_dat_seed.h"
#include "pregen/documents/world_identity.h"

namespace vrl::pregen {

Result<ManagedWorldIdentity> inspect_managed_world_root(const std::filesystem::path& world_root) {
  auto fingerprint = sha256_file(world_root / "level.dat", kMaxLevelDatBytes);
  if (!fingerprint) return fail(fingerprint.error());
  ManagedWorldIdentity identity{.fingerprint = std::move(*fingerprint), .seed = std::nullopt};
  // The first test covers a failed read, the second a read that found no seed; both leave the
  // field empty.
  if (auto seed = read_level_dat_seed(world_root); seed && *seed) identity.seed = std::to_string(**seed);
  return identity;
}

}  // namespace vrl::pregen

#pragma once
// What the page stores when the operator registers a world: the fingerprint
// every later operation compares against and the world's seed.
#include <filesystem>
#include <optional>
#include <string>

#include "contract/command_types.h"
#include "platform/result.h"

namespace vrl::pregen {

// The SHA-256 of level.dat as stored (lower-case hex), and the seed in
// decimal: none when level.dat names no seed or cannot be read as NBT.
using ManagedWorldIdentity = contract::ManagedWorldIdentity;

// Fails only when level.dat cannot be hashed; any failure to find the seed
// answers a null seed.
Result<ManagedWorldIdentity> inspect_managed_world_root(const std::filesystem::path& world_root);

}  // namespace vrl::pregen

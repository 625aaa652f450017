#pragma once
// What the server runner needs to know of a launcher instance folder: the
// NeoForge and Minecraft versions of its mmc-pack.json, its worlds, its mod
// jar count, and whether it looks like a player's client instance. Reads
// only.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "contract/command_types.h"
#include "platform/result.h"

namespace vrl::pregen {

// A pack file is a few kilobytes.
inline constexpr std::uint64_t kMaxPackFileBytes = 4u * 1024u * 1024u;

// The worlds are in bytewise order of their names.
using InstanceWorld = contract::InstanceWorld;
using MinecraftInstanceScan = contract::MinecraftInstanceScan;

// The root as passed (not trimmed); fails only with
// "instance folder does not exist: {}".
Result<MinecraftInstanceScan> inspect_instance_folder(const std::string& root);

}  // namespace vrl::pregen

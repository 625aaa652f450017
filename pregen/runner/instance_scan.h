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

#include "platform/json_fwd.h"
#include "platform/result.h"

namespace vrl::pregen {

// A pack file is a few kilobytes.
inline constexpr std::uint64_t kMaxPackFileBytes = 4u * 1024u * 1024u;

struct InstanceWorld {
  std::string name;
  std::string path;
};

struct MinecraftInstanceScan {
  std::optional<std::string> neoforgeVersion;
  std::optional<std::string> minecraftVersion;
  bool clientInstance = false;
  std::vector<InstanceWorld> worldCandidates;  // by name, bytewise
  std::uint32_t modCount = 0;
  json::Json to_json() const;
};

// The root as passed (not trimmed); fails only with
// "instance folder does not exist: {}".
Result<MinecraftInstanceScan> inspect_instance_folder(const std::string& root);

}  // namespace vrl::pregen

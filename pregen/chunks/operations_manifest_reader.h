#pragma once
// Reading an operations package back and checking it before a restore: the
// manifest's schema and id, and each backup copy against its stored digest.
#include <cstddef>
#include <filesystem>

#include "platform/result.h"
#include "pregen/chunks/operations_package.h"

namespace vrl::pregen {

// A manifest lists a few thousand region files at most.
inline constexpr std::size_t kMaxManifestBytes = 64u * 1024u * 1024u;

// package_root is the folder read, whatever the manifest stored.
Result<OperationsPackage> read_operations_manifest(const std::filesystem::path& package_folder);

Result<void> check_package_schema(const OperationsPackage& package);

Result<void> verify_package_checksums(const OperationsPackage& package);

}  // namespace vrl::pregen

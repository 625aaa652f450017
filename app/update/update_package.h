#pragma once
// The staged update package: a ZIP archive holding package.json and the two
// payload files. Extraction refuses every other entry, tests package.json
// against the channel manifest and writes the payload into the staging
// folder, testing each written file's size and SHA-256. Nothing is written
// outside the staging folder, and nothing written is removed on a failure.
#include <filesystem>
#include <string_view>

#include "app/update/update_documents.h"
#include "platform/result.h"

namespace vrl::update {

// The manifest's identity, its two payload files and their metadata.
Status validate_update_package(const UpdatePackageManifest& manifest, std::string_view manifest_version);

// The package manifest that the payload was tested against. Each payload
// file and the payload folder are synced before it returns.
Result<UpdatePackageManifest> extract_update_package(const std::filesystem::path& staged_package,
                                                     const std::filesystem::path& staging_folder,
                                                     std::string_view manifest_version);

}  // namespace vrl::update

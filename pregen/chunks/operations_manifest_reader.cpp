/*
 * Turns a package folder's manifest.json back into an OperationsPackage and compares the listed
 * backup copies with their stored digests. Reading goes from bounded bytes through the JSON parser
 * to package_from_json, then to the schema and id check; the first fault ends it with a text.
 * Checking the copies is a separate call, which resolves each file under the package_root that
 * reading set.
 */
#include "pregen/chunks/operations_manifest_reader.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/bounded_read.h"
#include "platform/json_record.h"
#include "pregen/chunks/chunk_coordinate_json.h"
#include "pregen/chunks/chunk_dimension.h"
#include "pregen/documents/pregen_control_store.h"
#include "pregen/documents/world_identity.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

// The manifest's own words for a member's fault.
std::string manifest_wording(const json::FieldFault& fault) {
  const std::string key = "\"" + fault.key + "\"";
  switch (fault.fault) {
    case json::RecordFault::not_an_object:
      return "the manifest must be an object";
    case json::RecordFault::missing:
      return "missing key " + key;
    case json::RecordFault::refused:
      return fault.cause;
    case json::RecordFault::repeated:
    case json::RecordFault::unknown:
    case json::RecordFault::wrong_type:
    case json::RecordFault::out_of_range:
      break;
  }
  // The faults that broke out of the switch are worded by what was expected. The order counts: a
  // list of something other than texts is told just that it must be an array, and the wider test
  // after it would otherwise claim such a list too and ask for texts.
  if (fault.expected == json::ValueKind::map) return key + " must be an object";
  if (fault.element.starts_with(".")) return key + " values must be texts";
  if (fault.expected == json::ValueKind::list && fault.holds != json::ValueKind::text) return key + " must be an array";
  if (fault.expected == json::ValueKind::list || !fault.element.empty()) return key + " must be an array of texts";
  return key + " must be a text";
}

Result<OperationsPackage> package_from_json(const json::Json& doc) {
  auto record = json::Record<const json::Json>::open(doc, "", json::RecordPolicy{manifest_wording});
  if (!record) return fail(record.error());
  OperationsPackage package;
  auto schema = record->required<std::string>("schema");
  if (!schema) return fail(schema.error());
  package.schema = std::move(*schema);
  auto id = record->required<std::string>("operation_id");
  if (!id) return fail(id.error());
  package.operation_id = std::move(*id);
  auto chunks = record->required<std::vector<ChunkCoordinate>>("chunks");
  if (!chunks) return fail(chunks.error());
  package.chunks = std::move(*chunks);
  auto files = record->required<std::vector<std::string>>("files");
  if (!files) return fail(files.error());
  package.files = std::move(*files);
  auto digests = record->required<std::map<std::string, std::string>>("sha256");
  if (!digests) return fail(digests.error());
  package.sha256 = std::move(*digests);
  // Required although read_operations_manifest puts the folder it read in its place: a manifest
  // without the key is refused.
  auto root = record->required<std::string>("package_root");
  if (!root) return fail(root.error());
  package.package_root = *root;
  // operations_package_json writes null for whichever of these three is unset, so they are read as
  // optional; a fault in one still refuses the manifest.
  for (auto [key, field] :
       {std::pair{"profile_id", &package.profile_id}, std::pair{"dimension_id", &package.dimension_id},
        std::pair{"world_fingerprint", &package.world_fingerprint}}) {
    auto value = record->optional<std::string>(key);
    if (!value) return fail(value.error());
    *field = std::move(*value);
  }
  // Given at all, null included, the list must be texts.
  if (record->has("protection_override_ids")) {
    auto ids = record->required<std::vector<std::string>>("protection_override_ids");
    if (!ids) return fail(ids.error());
    package.protection_override_ids = std::move(*ids);
  }
  return package;
}

}  // namespace

Result<void> check_package_schema(const OperationsPackage& package) {
  if (package.schema != kOperationsPackageSchema) return std::unexpected("unsupported operations package");
  if (!is_path_safe_id(package.operation_id)) return std::unexpected("operation id must be path-safe");
  return {};
}

Result<OperationsPackage> read_operations_manifest(const fs::path& package_folder) {
  auto bytes = read_bounded_file(package_folder / "manifest.json", kMaxManifestBytes);
  if (!bytes) return std::unexpected("could not read operations manifest: " + bytes.error().message());
  json::ParseLimits limits;
  limits.max_bytes = kMaxManifestBytes;
  // With repeated keys refused, a file cannot appear in sha256 with two digests, of which one
  // would have to be picked.
  limits.refuse_duplicate_keys = true;
  auto doc = json::parse(*bytes, limits);
  if (!doc) return std::unexpected("invalid operations manifest: " + doc.error());
  // The stored package_root gives way to package_folder below, so a package that was moved is
  // checked by its own copies, not by those at the old place.
  auto package = package_from_json(*doc);
  if (!package) return std::unexpected("invalid operations manifest: " + package.error());
  package->package_root = package_folder;
  if (auto checked = check_package_schema(*package); !checked) return std::unexpected(checked.error());
  return package;
}

// Goes by files, not by sha256: a listed file without a digest is a failure, a digest without a
// listed file is not looked at, and an empty list passes. The first failure ends the check.
Result<void> verify_package_checksums(const OperationsPackage& package) {
  for (const auto& entry : package.files) {
    auto stored = package.sha256.find(entry);
    if (stored == package.sha256.end()) return std::unexpected("operations package checksum missing");
    // The entry is text from the manifest, so it is resolved under the package root instead of
    // simply joined to it.
    auto backup = resolve_under_managed_root(package.package_root, entry);
    if (!backup) return std::unexpected(backup.error());
    auto digest = sha256_file(*backup, kMaxRegionFileBytes);
    if (!digest) return std::unexpected(digest.error());
    if (*digest != stored->second) return std::unexpected("operations package checksum mismatch: " + entry);
  }
  return {};
}

}  // namespace vrl::pregen

#include "pregen/chunks/operations_manifest_reader.h"

#include "platform/bounded_read.h"
#include "pregen/chunks/chunk_coordinate.h"
#include "pregen/chunks/chunk_dimension.h"
#include "pregen/documents/pregen_control_store.h"
#include "pregen/documents/world_identity.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

Result<const json::Json*> required(const json::Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end()) return std::unexpected(std::string("missing key \"") + key + "\"");
  return &*found;
}

Result<std::string> text_of(const json::Json& value, const char* key) {
  if (!value.is_string()) return std::unexpected(std::string("\"") + key + "\" must be a text");
  return value.get<std::string>();
}

Result<std::vector<std::string>> texts_of(const json::Json& value, const char* key) {
  if (!value.is_array()) return std::unexpected(std::string("\"") + key + "\" must be an array of texts");
  std::vector<std::string> out;
  for (const auto& item : value) {
    if (!item.is_string()) return std::unexpected(std::string("\"") + key + "\" must be an array of texts");
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<std::string> required_text(const json::Json& object, const char* key) {
  auto value = required(object, key);
  if (!value) return std::unexpected(value.error());
  return text_of(**value, key);
}

Result<std::vector<std::string>> required_texts(const json::Json& object, const char* key) {
  auto value = required(object, key);
  if (!value) return std::unexpected(value.error());
  return texts_of(**value, key);
}

Result<std::optional<std::string>> optional_text_of(const json::Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  auto text = text_of(*found, key);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

Result<OperationsPackage> package_from_json(const json::Json& doc) {
  if (!doc.is_object()) return std::unexpected("the manifest must be an object");
  OperationsPackage package;
  auto schema = required_text(doc, "schema");
  if (!schema) return std::unexpected(schema.error());
  package.schema = std::move(*schema);
  auto id = required_text(doc, "operation_id");
  if (!id) return std::unexpected(id.error());
  package.operation_id = std::move(*id);
  auto chunks = required(doc, "chunks");
  if (!chunks) return std::unexpected(chunks.error());
  if (!(*chunks)->is_array()) return std::unexpected("\"chunks\" must be an array");
  for (const auto& item : **chunks) {
    auto chunk = chunk_coordinate_from_json(item);
    if (!chunk) return std::unexpected(chunk.error());
    package.chunks.push_back(*chunk);
  }
  auto files = required_texts(doc, "files");
  if (!files) return std::unexpected(files.error());
  package.files = std::move(*files);
  auto digests = required(doc, "sha256");
  if (!digests) return std::unexpected(digests.error());
  if (!(*digests)->is_object()) return std::unexpected("\"sha256\" must be an object");
  for (const auto& [entry, digest] : (*digests)->items()) {
    if (!digest.is_string()) return std::unexpected("\"sha256\" values must be texts");
    package.sha256[entry] = digest.get<std::string>();
  }
  auto root = required_text(doc, "package_root");
  if (!root) return std::unexpected(root.error());
  package.package_root = *root;
  for (auto [key, field] :
       {std::pair{"profile_id", &package.profile_id}, std::pair{"dimension_id", &package.dimension_id},
        std::pair{"world_fingerprint", &package.world_fingerprint}}) {
    auto value = optional_text_of(doc, key);
    if (!value) return std::unexpected(value.error());
    *field = std::move(*value);
  }
  if (auto ids = doc.find("protection_override_ids"); ids != doc.end()) {
    auto texts = texts_of(*ids, "protection_override_ids");
    if (!texts) return std::unexpected(texts.error());
    package.protection_override_ids = std::move(*texts);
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
  limits.refuse_duplicate_keys = true;
  auto doc = json::parse(*bytes, limits);
  if (!doc) return std::unexpected("invalid operations manifest: " + doc.error());
  auto package = package_from_json(*doc);
  if (!package) return std::unexpected("invalid operations manifest: " + package.error());
  package->package_root = package_folder;
  if (auto checked = check_package_schema(*package); !checked) return std::unexpected(checked.error());
  return package;
}

Result<void> verify_package_checksums(const OperationsPackage& package) {
  for (const auto& entry : package.files) {
    auto stored = package.sha256.find(entry);
    if (stored == package.sha256.end()) return std::unexpected("operations package checksum missing");
    auto backup = resolve_under_managed_root(package.package_root, entry);
    if (!backup) return std::unexpected(backup.error());
    auto digest = sha256_file(*backup, kMaxRegionFileBytes);
    if (!digest) return std::unexpected(digest.error());
    if (*digest != stored->second) return std::unexpected("operations package checksum mismatch: " + entry);
  }
  return {};
}

}  // namespace vrl::pregen

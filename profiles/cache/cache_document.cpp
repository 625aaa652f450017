#include "profiles/cache/cache_document.h"

#include "contract/command_types_json.h"
#include "profiles/record_reader.h"

namespace vrl::profiles {

using json::Json;

namespace {

Json signature_to_json(const ProfileSignature& signature) {
  Json out = Json::object();
  out["resolvedPath"] = signature.resolved_path;
  out["sourceKind"] = signature.source_kind;
  Json files = Json::array();
  for (const auto& stamp : signature.files) {
    Json item = Json::object();
    item["role"] = stamp.role;
    item["path"] = stamp.path;
    item["size"] = stamp.size;
    item["modifiedNanos"] = stamp.modified_nanos;
    item["createdNanos"] = stamp.created_nanos;
    item["changeToken"] = stamp.change_token ? Json(*stamp.change_token) : Json(nullptr);
    files.push_back(std::move(item));
  }
  out["files"] = std::move(files);
  Json collections = Json::array();
  for (const auto& stamp : signature.collections) {
    Json item = Json::object();
    item["role"] = stamp.role;
    item["entries"] = stamp.entries;
    collections.push_back(std::move(item));
  }
  out["collections"] = std::move(collections);
  return out;
}

Result<ProfileFileStamp> read_file_stamp(const RecordReader& reader, const json::SortedJson& value,
                                         const std::string& where) {
  auto record = reader.record(value, where);
  if (!record) return fail(record.error());
  auto role = record->text("role");
  if (!role) return fail(role.error());
  auto path = record->text("path");
  if (!path) return fail(path.error());
  auto size = record->count("size");
  if (!size) return fail(size.error());
  auto modified = record->count("modifiedNanos");
  if (!modified) return fail(modified.error());
  auto created = record->count("createdNanos");
  if (!created) return fail(created.error());
  auto token = record->optional_text("changeToken");
  if (!token) return fail(token.error());
  return ProfileFileStamp{std::move(*role), std::move(*path), *size, *modified, *created, std::move(*token)};
}

Result<ProfileCollectionStamp> read_collection_stamp(const RecordReader& reader, const json::SortedJson& value,
                                                     const std::string& where) {
  auto record = reader.record(value, where);
  if (!record) return fail(record.error());
  auto role = record->text("role");
  if (!role) return fail(role.error());
  auto entries = record->count("entries");
  if (!entries) return fail(entries.error());
  return ProfileCollectionStamp{std::move(*role), *entries};
}

Result<ProfileSignature> read_signature(const Record& record) {
  auto path = record.text("resolvedPath");
  if (!path) return fail(path.error());
  auto kind = record.text("sourceKind");
  if (!kind) return fail(kind.error());
  const RecordReader& reader = record.reader();
  auto files_value = record.field("files");
  if (!files_value) return fail(files_value.error());
  auto files = read_list<ProfileFileStamp>(
      **files_value, record.where("files"),
      [&](const json::SortedJson& item, const std::string& where) { return read_file_stamp(reader, item, where); });
  if (!files) return fail(files.error());
  auto collections_value = record.field("collections");
  if (!collections_value) return fail(collections_value.error());
  auto collections = read_list<ProfileCollectionStamp>(**collections_value, record.where("collections"),
                                                       [&](const json::SortedJson& item, const std::string& where) {
                                                         return read_collection_stamp(reader, item, where);
                                                       });
  if (!collections) return fail(collections.error());
  return ProfileSignature{std::move(*path), std::move(*kind), std::move(*files), std::move(*collections)};
}

}  // namespace

std::string write_cache_document(const ProfileSignature& signature, const NativeSourceProfileSummary& summary) {
  Json out = Json::object();
  out["schema"] = std::string(kCacheSchema);
  out["signature"] = signature_to_json(signature);
  out["summary"] = contract::record_json(summary);
  return json::dump_compact(out);
}

Result<CacheEnvelope> read_cache_document(std::string_view text) {
  auto document = parse_record_document(text);
  if (!document) return fail(document.error());
  RecordReader reader(document->repeated_keys);
  auto envelope = reader.record(document->value, "cache");
  if (!envelope) return fail(envelope.error());
  auto schema = envelope->text("schema");
  if (!schema) return fail(schema.error());
  auto signature_value = envelope->field("signature");
  if (!signature_value) return fail(signature_value.error());
  auto signature_record = reader.record(**signature_value, envelope->where("signature"));
  if (!signature_record) return fail(signature_record.error());
  auto signature = read_signature(*signature_record);
  if (!signature) return fail(signature.error());
  auto summary_value = envelope->field("summary");
  if (!summary_value) return fail(summary_value.error());
  auto summary = read_summary(reader, **summary_value, envelope->where("summary"));
  if (!summary) return fail(summary.error());
  return CacheEnvelope{std::move(*schema), std::move(*signature), std::move(*summary)};
}

std::optional<NativeSourceProfileSummary> accept_cache_document(CacheEnvelope envelope, const ProfileSignature& fresh) {
  if (envelope.schema != kCacheSchema) return std::nullopt;
  if (!(envelope.signature == fresh)) return std::nullopt;
  return std::move(envelope.summary);
}

}  // namespace vrl::profiles

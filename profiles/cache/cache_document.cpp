/*
 * Turns a profile's signature and summary into one JSON text and back, and decides whether a
 * stored summary may still be used. Reading and accepting are separate steps: the reader checks
 * shape and types, then accept_cache_document compares the schema and the signature. The nested
 * readers return the first error they meet, so no partly filled envelope comes out. The keys
 * written here and those asked for by the readers must be changed together.
 */
#include "profiles/cache/cache_document.h"

#include "contract/command_types_json.h"
#include "profiles/record_reader.h"

namespace vrl::profiles {

using json::Json;

namespace {

// Both lists keep their order, which matters because signatures are later compared element by
// element.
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
    // An absent token is written as null, so each file item carries the same keys.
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

// The stamp is built by position, so the values must follow the struct's field order. Size and the
// two times share one type, and swapping them would still compile.
Result<ProfileFileStamp> read_file_stamp(const Record& record) {
  auto role = record.required<std::string>("role");
  if (!role) return fail(role.error());
  auto path = record.required<std::string>("path");
  if (!path) return fail(path.error());
  auto size = record.required<std::uint64_t>("size");
  if (!size) return fail(size.error());
  auto modified = record.required<std::uint64_t>("modifiedNanos");
  if (!modified) return fail(modified.error());
  auto created = record.required<std::uint64_t>("createdNanos");
  if (!created) return fail(created.error());
  // Two levels of absence: a false result is a malformed field and refuses the file, while a
  // missing token passes on as an empty optional.
  auto token = record.optional<std::string>("changeToken");
  if (!token) return fail(token.error());
  return ProfileFileStamp{std::move(*role), std::move(*path), *size, *modified, *created, std::move(*token)};
}

Result<ProfileCollectionStamp> read_collection_stamp(const Record& record) {
  auto role = record.required<std::string>("role");
  if (!role) return fail(role.error());
  auto entries = record.required<std::uint64_t>("entries");
  if (!entries) return fail(entries.error());
  return ProfileCollectionStamp{std::move(*role), *entries};
}

// An error in one stamp fails the whole signature, since a shortened list could not be compared
// fairly.
Result<ProfileSignature> read_signature(const Record& record) {
  auto path = record.required<std::string>("resolvedPath");
  if (!path) return fail(path.error());
  auto kind = record.required<std::string>("sourceKind");
  if (!kind) return fail(kind.error());
  auto files = record.records<ProfileFileStamp>("files", read_file_stamp);
  if (!files) return fail(files.error());
  auto collections = record.records<ProfileCollectionStamp>("collections", read_collection_stamp);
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
  // The repeated keys found while parsing go to the reader with the values, so that a doubled
  // field can be refused.
  RecordReader reader(document->repeated_keys);
  auto envelope = reader.record(document->value, "cache");
  if (!envelope) return fail(envelope.error());
  auto schema = envelope->required<std::string>("schema");
  if (!schema) return fail(schema.error());
  auto signature_record = envelope->record("signature");
  if (!signature_record) return fail(signature_record.error());
  auto signature = read_signature(*signature_record);
  if (!signature) return fail(signature.error());
  // Fetched as a bare value, not as a record, because read_summary does its own reading with the
  // same reader. The place passed along tells it where in the document the value sits.
  auto summary_value = envelope->member("summary");
  if (!summary_value) return fail(summary_value.error());
  auto summary = read_summary(reader, **summary_value, envelope->place_of("summary"));
  if (!summary) return fail(summary.error());
  return CacheEnvelope{std::move(*schema), std::move(*signature), std::move(*summary)};
}

// Takes the envelope by value so the summary can be moved out of it. Nothing returned means a
// miss, and the caller builds the summary anew.
std::optional<NativeSourceProfileSummary> accept_cache_document(CacheEnvelope envelope, const ProfileSignature& fresh) {
  if (envelope.schema != kCacheSchema) return std::nullopt;
  // One changed size, time, token or count is enough for a miss. List order counts too, which
  // works because build_profile_signature sorts both lists.
  if (!(envelope.signature == fresh)) return std::nullopt;
  return std::move(envelope.summary);
}

}  // namespace vrl::profiles

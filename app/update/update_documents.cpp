/*
 * Converts the updater's JSON documents into records and back. Both parsers take one path: parse
 * the text, open the root with its key list, copy the texts, then read the nested part, stopping
 * at the first failure. The text writers build a JSON tree and dump it indented, while the
 * progress payload goes through the contract's writer. No state is kept between calls.
 */
#include "app/update/update_documents.h"

#include <algorithm>

#include "app/update/strict_record.h"
#include "contract/command_types_json.h"
#include "platform/utf8.h"

namespace vrl::update {

namespace {

// The four keys read here match the list given when `package` is opened in parse_update_manifest;
// change both together.
Result<UpdateArtifact> read_artifact(const StrictRecord& record) {
  auto url = record.required<std::string>("url");
  if (!url) return fail(url.error());
  auto size = record.required<std::uint64_t>("size");
  if (!size) return fail(size.error());
  auto sha256 = record.required<std::string>("sha256");
  if (!sha256) return fail(sha256.error());
  auto signature_url = record.required<std::string>("signatureUrl");
  if (!signature_url) return fail(signature_url.error());
  return UpdateArtifact{std::move(*url), *size, std::move(*sha256), std::move(*signature_url)};
}

// Handed to `records` as the reader for the entries of `files`. The digest is taken as text,
// without asking is_sha256_hex.
Result<UpdatePackageFile> read_package_file(const StrictRecord& record) {
  auto path = record.required<std::string>("path");
  if (!path) return fail(path.error());
  auto size = record.required<std::uint64_t>("size");
  if (!size) return fail(size.error());
  auto sha256 = record.required<std::string>("sha256");
  if (!sha256) return fail(sha256.error());
  return UpdatePackageFile{std::move(*path), *size, std::move(*sha256)};
}

// The texts of `keys`, in order, into `out`.
Status read_texts(const StrictRecord& record, std::initializer_list<std::pair<std::string_view, std::string*>> keys) {
  // A failure leaves earlier targets already filled, so callers drop the whole record on error:
  // when `product` cannot be read, `schema` has been stored and `channel` is untouched.
  for (const auto& [key, out] : keys) {
    auto value = record.required<std::string>(key);
    if (!value) return fail(value.error());
    *out = std::move(*value);
  }
  return {};
}

}  // namespace

// The length test also refuses the empty string, for which all_of alone would be true.
bool is_sha256_hex(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// Sizes are compared first because this form of std::equal reads as many characters from `b` as
// `a` has. `AB12` equals `ab12`. The form is not checked: two empty texts are equal, so a caller
// that needs a real digest must also ask is_sha256_hex.
bool same_sha256(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

Result<UpdateManifest> parse_update_manifest(std::string_view bytes) {
  auto document = parse_strict_document(bytes);
  if (!document) return fail(document.error());
  auto record = open_strict_record(
      *document, "",
      {"schema", "product", "channel", "version", "publishedAt", "minimumUpdaterVersion", "releaseNotes", "package"});
  if (!record) return fail(record.error());
  UpdateManifest manifest;
  if (auto texts = read_texts(*record, {{"schema", &manifest.schema},
                                        {"product", &manifest.product},
                                        {"channel", &manifest.channel},
                                        {"version", &manifest.version},
                                        {"publishedAt", &manifest.published_at},
                                        {"minimumUpdaterVersion", &manifest.minimum_updater_version},
                                        {"releaseNotes", &manifest.release_notes}});
      !texts) {
    return fail(texts.error());
  }
  auto package_record = record->record("package", {"url", "size", "sha256", "signatureUrl"});
  if (!package_record) return fail(package_record.error());
  auto package = read_artifact(*package_record);
  if (!package) return fail(package.error());
  manifest.package = std::move(*package);
  return manifest;
}

Result<UpdatePackageManifest> parse_update_package_manifest(std::string_view bytes) {
  auto document = parse_strict_document(bytes);
  if (!document) return fail(document.error());
  auto record = open_strict_record(*document, "", {"schema", "product", "version", "files"});
  if (!record) return fail(record.error());
  UpdatePackageManifest manifest;
  if (auto texts = read_texts(
          *record, {{"schema", &manifest.schema}, {"product", &manifest.product}, {"version", &manifest.version}});
      !texts) {
    return fail(texts.error());
  }
  auto files = record->records<UpdatePackageFile>("files", read_package_file, {"path", "size", "sha256"});
  if (!files) return fail(files.error());
  manifest.files = std::move(*files);
  return manifest;
}

// Writes the keys parse_update_package_manifest reads, so a key renamed in one must be renamed in
// the other. `files` starts as an array, so a manifest without files still gets an empty list.
std::string update_package_manifest_text(const UpdatePackageManifest& manifest) {
  json::Json files = json::Json::array();
  for (const auto& file : manifest.files) {
    json::Json entry = json::Json::object();
    entry["path"] = file.path;
    entry["size"] = file.size;
    entry["sha256"] = file.sha256;
    files.push_back(std::move(entry));
  }
  json::Json out = json::Json::object();
  out["schema"] = manifest.schema;
  out["product"] = manifest.product;
  out["version"] = manifest.version;
  out["files"] = std::move(files);
  return json::dump_pretty(out);
}

// The names go into the journal text, so changing one changes the document; `rolledBack` differs
// in spelling from its enumerator. The last return is reached only by a value outside the
// enumeration.
std::string_view update_journal_phase_name(UpdateJournalPhase phase) {
  switch (phase) {
    case UpdateJournalPhase::prepared:
      return "prepared";
    case UpdateJournalPhase::swapped:
      return "swapped";
    case UpdateJournalPhase::launched:
      return "launched";
    case UpdateJournalPhase::confirmed:
      return "confirmed";
    case UpdateJournalPhase::rolled_back:
      return "rolledBack";
  }
  return "prepared";
}

Result<std::string> update_journal_text(const UpdateJournal& journal) {
  json::Json out = json::Json::object();
  out["schema"] = journal.schema;
  out["sessionId"] = journal.session_id;
  out["targetVersion"] = journal.target_version;
  out["parentPid"] = journal.parent_pid;
  // Linux paths are arbitrary bytes, while JSON text must be Unicode, so each path is tested
  // before it is stored. An install folder containing the byte 0xFF ends here with `installDir`
  // named in the error, and no partial text is returned.
  for (const auto& [key, path] :
       {std::pair{"installDir", &journal.install_dir}, std::pair{"applicationPath", &journal.application_path},
        std::pair{"stagingDir", &journal.staging_dir}, std::pair{"confirmationPath", &journal.confirmation_path}}) {
    if (!is_valid_utf8(*path)) return fail(std::string("`") + key + "` is not valid UTF-8");
    out[key] = *path;
  }
  out["phase"] = std::string(update_journal_phase_name(journal.phase));
  return json::dump_pretty(out);
}

// The message depends on the phase alone; the byte counts are passed on unchanged, so the sender
// decides what they mean in a phase without a transfer.
json::Json update_progress_json(const UpdateProgress& progress) {
  std::string_view message;
  switch (progress.phase) {
    case UpdateProgressPhase::downloading:
      message = "Downloading update";
      break;
    case UpdateProgressPhase::verifying:
      message = "Verifying signed package";
      break;
    case UpdateProgressPhase::handoff:
      message = "Closing VRL and starting updater";
      break;
  }
  return contract::record_json(
      contract::UpdateProgress{progress.phase, progress.received, progress.total, std::string(message)});
}

}  // namespace vrl::update

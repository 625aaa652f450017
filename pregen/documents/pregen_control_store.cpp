/*
 * Saves, loads and lists JSON documents, one file for each kind and id. A save checks the id and
 * schema before it touches the disk, then makes the folder, takes the path's lock, repairs and
 * replaces. A load takes the same lock and repairs before it looks for the file. Listing scans
 * names without a lock and then loads each candidate, so it locks one document at a time and may
 * itself put backups back.
 */
#include "pregen/documents/pregen_control_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>

#include "platform/bounded_read.h"
#include "platform/json_io.h"
#include "platform/shell/durable_write.h"
#include "pregen/documents/passing_backup.h"
#include "pregen/documents/path_lock.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

constexpr char kIdMessage[] = "pregen document id must use 1-96 ASCII letters, digits, '-' or '_'";

// The temporary-file and new-file steps share their wording, since either way the candidate never
// took the document's place; the cause is appended in each case.
std::string save_message(const shell::DurableError& error) {
  switch (error.step) {
    case shell::DurableStep::create_temp:
    case shell::DurableStep::create_new:
      return "could not create pregen candidate: " + error.cause;
    case shell::DurableStep::write_temp:
    case shell::DurableStep::write_new:
      return "could not write pregen candidate: " + error.cause;
    case shell::DurableStep::backup:
      return "could not stage existing pregen document: " + error.cause;
    case shell::DurableStep::replace:
    case shell::DurableStep::refuse_link:
      return "could not activate pregen document: " + error.cause;
    case shell::DurableStep::remove_backup:
      return "could not remove pregen backup after activation: " + error.cause;
  }
  return error.cause;
}

std::string restore_message(const shell::DurableError& error) {
  return "could not restore pregen backup: " + error.cause;
}

// The folder and its missing parents; the store folder itself is private.
Status create_store_folder(const fs::path& store) {
  std::error_code error;
  fs::create_directories(store.parent_path(), error);
  if (error) return fail("could not create pregen controller store: " + error.message());
  // Parents get the default mode and only this folder gets 0700. EEXIST is accepted because an
  // earlier or concurrent save may have made it; its mode is then left as it was.
  if (::mkdir(store.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(std::string("could not create pregen controller store: ") + std::strerror(errno));
  }
  // EEXIST is also what mkdir gives when a plain file has this name, so the type is checked
  // separately.
  if (!fs::is_directory(store, error)) {
    return fail("could not create pregen controller store: " +
                std::make_error_code(std::errc::not_a_directory).message());
  }
  return {};
}

// The caller must already hold the path's lock. Taking it again here would deadlock, as it is a
// plain, non-recursive mutex.
Result<std::optional<json::Json>> load_locked(const fs::path& target, PregenDocumentKind kind) {
  if (auto restored = restore_lone_backup(target); !restored) return fail(restore_message(restored.error()));
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) return std::optional<json::Json>();
  auto bytes = read_bounded_file(target, kMaxPregenDocumentBytes);
  if (!bytes) return fail("could not read pregen document: " + bytes.error().message());
  auto parsed = json::parse(*bytes);
  if (!parsed) return fail("invalid stored pregen document: " + parsed.error());
  if (auto schema = check_pregen_document_schema(kind, *parsed); !schema) return fail(schema.error());
  return std::optional<json::Json>(std::move(*parsed));
}

}  // namespace

// With no dot or separator allowed, an id cannot name another folder or imitate a suffix. An empty
// id and one of 97 bytes are both refused.
bool is_path_safe_id(std::string_view id) {
  if (id.empty() || id.size() > 96) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// A document that is no object, or whose schema is absent or not a string, is compared as an empty
// text. That matches no kind's id, so it fails with nothing after the colon.
Status check_pregen_document_schema(PregenDocumentKind kind, const json::Json& document) {
  std::string schema;
  if (document.is_object()) {
    auto it = document.find("schema");
    if (it != document.end() && it->is_string()) schema = it->get<std::string>();
  }
  if (schema != kind_schema_id(kind)) return fail("unexpected pregen document schema: " + schema);
  return {};
}

// Joins the parts without checking the id, so callers validate it first. Kind queue with id "main"
// gives "pregen-controller/queue-main.json" under the folder.
fs::path pregen_document_path(const fs::path& folder, PregenDocumentKind kind, std::string_view id) {
  return folder / kPregenStoreFolder / (std::string(kind_file_stem(kind)) + "-" + std::string(id) + ".json");
}

Result<fs::path> save_pregen_document(const fs::path& folder, PregenDocumentKind kind, std::string_view id,
                                      const json::Json& document) {
  if (!is_path_safe_id(id)) return fail(kIdMessage);
  if (auto schema = check_pregen_document_schema(kind, document); !schema) return fail(schema.error());
  if (auto created = create_store_folder(folder / kPregenStoreFolder); !created) return fail(created.error());
  const fs::path target = pregen_document_path(folder, kind, id);
  // Serialised before the lock is taken, so other users of this document wait only for the disk
  // work.
  std::string bytes = json::dump_pretty_sorted(document);
  bytes += '\n';
  // The lock must precede the repair: between the two renames of a running save the target is
  // missing and its backup present, which looks just like an interrupted one.
  auto lock = lock_path(target);
  if (auto restored = restore_lone_backup(target); !restored) return fail(restore_message(restored.error()));
  if (auto written = shell::replace_through_passing_backup(target, bytes, passing_siblings(target)); !written) {
    return fail(save_message(written.error()));
  }
  return target;
}

Result<std::optional<json::Json>> load_pregen_document(const fs::path& folder, PregenDocumentKind kind,
                                                       std::string_view id) {
  if (!is_path_safe_id(id)) return fail(kIdMessage);
  const fs::path target = pregen_document_path(folder, kind, id);
  auto lock = lock_path(target);
  return load_locked(target, kind);
}

Result<std::vector<std::string>> list_pregen_documents(const fs::path& folder, PregenDocumentKind kind) {
  const fs::path store = folder / kPregenStoreFolder;
  std::error_code error;
  // A store that was never created is an empty list, not an error.
  if (!fs::is_directory(store, error)) return std::vector<std::string>();
  const std::string prefix = std::string(kind_file_stem(kind)) + "-";
  // A document is named by its file or, after an interrupted save, by its
  // lone backup, which the load puts back.
  std::set<std::string> ids;
  fs::directory_iterator entries(store, error);
  if (error) return fail(error.message());
  for (fs::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) return fail(error.message());
    const std::string name = entries->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    for (std::string_view suffix : {".json", ".json.bak"}) {
      // "queue-main.json.bak" matches only the longer suffix, and both it and "queue-main.json"
      // give the id "main", which the set keeps once.
      if (name.size() < prefix.size() + suffix.size() || !name.ends_with(suffix)) continue;
      std::string id = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
      if (is_path_safe_id(id)) ids.insert(std::move(id));
    }
  }
  // A failed increment turns the iterator into the end, so the loop stops before its own check and
  // the error is caught here.
  if (error) return fail(error.message());
  std::vector<std::string> kept;
  for (const std::string& id : ids) {
    auto loaded = load_pregen_document(folder, kind, id);
    // The outer test drops documents that fail to load, the inner one those gone since the scan;
    // neither fails the whole list.
    if (loaded && *loaded) kept.push_back(id);
  }
  // std::set already holds them in ascending byte order.
  return kept;
}

}  // namespace vrl::pregen

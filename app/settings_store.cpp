/*
 * Loads and saves one JSON settings document under a fixed name in the application's config
 * folder. The two functions at the end resolve that folder and hand it to the reader or the
 * writer, which do the file work. Both check a document with the same validator, so load and save
 * agree on what is valid. The reader renames a file whose JSON it cannot use and still answers
 * successfully, with a status and the new path. The writer touches the settings file only after
 * the document has been validated and encoded.
 */
#include "app/settings_store.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/bounded_read.h"
#include "platform/shell/durable_write.h"
#include "platform/utf8.h"

namespace vrl::app {

namespace fs = std::filesystem;

namespace {

bool is_version_one(const json::SortedJson& document) {
  auto it = document.find("version");
  // A whole number: 1.0 written with a fraction is a float and does not count.
  if (it == document.end() || !it->is_number_integer()) return false;
  // Signed and unsigned integers are held apart, so the value is read in its own 64-bit type. A 1
  // is accepted from either, and a large number cannot be cut down to 1.
  return it->is_number_unsigned() ? it->get<std::uint64_t>() == 1 : it->get<std::int64_t>() == 1;
}

bool has_schema(const json::SortedJson& document) {
  auto it = document.find("schema");
  // The type is tested before the value is taken, because asking a number or an object for a
  // string would throw.
  return it != document.end() && it->is_string() && it->get<std::string>() == kSettingsSchema;
}

// A moved-aside name carries the clock in nanoseconds, 0 before 1970.
std::string unix_nanoseconds_text() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return std::to_string(nanos < 0 ? 0 : nanos);
}

// Once the file is moved, the next load finds none and answers missing. If the move fails, the
// load fails too and the file stays where it was.
Result<NativeVrlSettingsLoadResult> recovered(const fs::path& path, NativeVrlSettingsLoadStatus status,
                                              std::string_view reason) {
  auto moved = preserve_invalid_settings(path, reason);
  if (!moved) return fail(moved.error());
  return NativeVrlSettingsLoadResult{status, std::nullopt, path.string(), moved->string()};
}

}  // namespace

// The checks run from the outside in and the first one that fails supplies the message, so a
// document with a wrong schema and a wrong version reports only the schema.
Status validate_settings_document(const json::SortedJson& document) {
  if (!document.is_object()) return fail("VRL settings document must be a JSON object.");
  if (!has_schema(document)) {
    return fail("VRL settings schema must be " + std::string(kSettingsSchema) + ".");
  }
  if (!is_version_one(document)) return fail("VRL settings version must be 1.");
  auto settings = document.find("settings");
  if (settings == document.end() || !settings->is_object()) {
    return fail("VRL settings payload must be an object.");
  }
  return {};
}

Result<fs::path> preserve_invalid_settings(const fs::path& path, std::string_view reason) {
  fs::path folder = path.parent_path();
  // A bare file name has an empty parent, which leaves no folder to build the new name in or to
  // sync.
  if (folder.empty()) return fail("VRL settings path has no parent directory.");
  // For example, reason "corrupt" at 1700000000 seconds gives
  // vrl-settings.corrupt-1700000000000000000.json. The new name stays in the same folder, so the
  // rename does not cross file systems, and the clock keeps earlier copies from being replaced.
  fs::path aside = folder / ("vrl-settings." + std::string(reason) + "-" + unix_nanoseconds_text() + ".json");
  if (::rename(path.c_str(), aside.c_str()) != 0) {
    return fail("Could not preserve invalid VRL settings " + path.string() + ": " + std::strerror(errno));
  }
  (void)shell::sync_folder(folder);
  return aside;
}

Result<NativeVrlSettingsLoadResult> read_settings_document(const fs::path& folder) {
  fs::path path = folder / kSettingsFileName;
  std::error_code ignored;
  // Anything that is not a regular file, a directory for instance, is reported as missing and is
  // not moved.
  if (!fs::is_regular_file(path, ignored)) {
    return NativeVrlSettingsLoadResult{NativeVrlSettingsLoadStatus::missing, std::nullopt, path.string(), std::nullopt};
  }
  auto text = read_bounded_file(path, kMaxSettingsBytes);
  // A file that cannot be read, or is not UTF-8, gives an error and stays in place. Only text that
  // was read whole and then found unusable is moved aside.
  if (!text) return fail("Could not read VRL settings " + path.string() + ": " + text.error().cause);
  if (!is_valid_utf8(*text)) {
    return fail("Could not read VRL settings " + path.string() + ": stream did not contain valid UTF-8");
  }
  // The JSON reader would skip a byte-order mark; the settings format has none.
  bool has_bom = text->starts_with("\xEF\xBB\xBF");
  auto parsed = has_bom ? Result<json::SortedJson>(fail("byte-order mark")) : json::parse_sorted(*text);
  if (!parsed) return recovered(path, NativeVrlSettingsLoadStatus::recovered_corrupt, "corrupt");
  // This test comes before the full validation to tell a foreign format from a damaged one.
  // Version 2 ends here as unsupported, while version 1 with an array as its settings passes here
  // and is found corrupt below.
  if (!parsed->is_object() || !is_version_one(*parsed) || !has_schema(*parsed)) {
    return recovered(path, NativeVrlSettingsLoadStatus::recovered_unsupported, "unsupported");
  }
  if (!validate_settings_document(*parsed)) {
    return recovered(path, NativeVrlSettingsLoadStatus::recovered_corrupt, "corrupt");
  }
  return NativeVrlSettingsLoadResult{NativeVrlSettingsLoadStatus::loaded, std::move(*parsed), path.string(),
                                     std::nullopt};
}

Result<NativeVrlSettingsSaveResult> write_settings_document(const fs::path& folder, const json::SortedJson& document) {
  if (auto valid = validate_settings_document(document); !valid) return fail(valid.error());
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    return fail("Could not create VRL config directory " + folder.string() + ": " + error.message());
  }
  std::string bytes;
  try {
    // Held ordered by key, so every object is written in ascending key order.
    bytes = json::dump_pretty(json::Json(document)) + "\n";
  } catch (const std::exception& e) {
    // An encoding exception becomes an ordinary failure here, while the settings file on disk is
    // still untouched.
    return fail(std::string("Could not encode VRL settings: ") + e.what());
  }
  fs::path path = folder / kSettingsFileName;
  // The page's settings are the user's own: readable by no one else.
  auto written = shell::replace_with_lasting_backup(path, bytes, shell::DurableSiblings::beside(path), 0600);
  if (!written) {
    const auto& [step, cause] = written.error();
    // Each step has to return from this switch: falling out of it would reach the code below,
    // which reads a value that a failed write does not have.
    switch (step) {
      case shell::DurableStep::create_temp:
        return fail("Could not create VRL settings temp file: " + cause);
      case shell::DurableStep::write_temp:
        return fail("Could not flush VRL settings temp file: " + cause);
      case shell::DurableStep::backup:
        return fail("Could not preserve VRL settings backup: " + cause);
      case shell::DurableStep::replace:
      case shell::DurableStep::refuse_link:
      case shell::DurableStep::remove_backup:
      case shell::DurableStep::create_new:
      case shell::DurableStep::write_new:
        return fail("Could not atomically replace VRL settings: " + cause);
    }
  }
  std::optional<std::string> backup;
  if (*written) backup = (*written)->string();
  return NativeVrlSettingsSaveResult{path.string(), std::move(backup)};
}

Result<NativeVrlSettingsLoadResult> load_settings_from_config_dir(const AppHandle& app) {
  auto folder = app.config_folder();
  if (!folder) return fail("Could not resolve VRL app config directory: " + folder.error());
  return read_settings_document(*folder);
}

Result<NativeVrlSettingsSaveResult> save_settings_to_config_dir(const AppHandle& app, const json::Json& document) {
  auto folder = app.config_folder();
  if (!folder) return fail("Could not resolve VRL app config directory: " + folder.error());
  return write_settings_document(*folder, json::SortedJson(document));
}

}  // namespace vrl::app

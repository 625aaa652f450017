/*
 * Makes the identity of one launch and keeps its discovery file in step with the record in memory.
 * The file is first written from a record, rewritten under the same name when the session becomes
 * ready, and deleted at exit. write_control_discovery() returns the path without storing it, so
 * the caller must fill both the session record and the discovery path before
 * mark_control_session_ready() can succeed.
 */
#include "app/attached/control_session.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <system_error>

#include "platform/json_io.h"
#include "platform/shell/durable_write.h"
#include "platform/system_text.h"

namespace vrl::attached {

namespace fs = std::filesystem;

namespace {

// 24 bytes become 48 hexadecimal digits; the buffer below has 49 places for the closing zero.
constexpr std::size_t kNonceBytes = 24;
// The sweep of leftovers recognises only session ids with exactly this many digits at the end, so
// the two counts change together.
constexpr std::size_t kSessionNoncePrefix = 12;

std::string discovery_write_failure(const shell::DurableError& error) {
  switch (error.step) {
    case shell::DurableStep::replace:
      return "promote control discovery: " + error.cause;
    case shell::DurableStep::create_temp:
    case shell::DurableStep::write_temp:
    case shell::DurableStep::backup:
    case shell::DurableStep::remove_backup:
    case shell::DurableStep::create_new:
    case shell::DurableStep::write_new:
    case shell::DurableStep::refuse_link:
      return "write control discovery: " + error.cause;
  }
  return "write control discovery: " + error.cause;
}

}  // namespace

Result<ControlSessionIdentity> make_control_session_id() {
  // A negative result is the failure; 1 only means that the library was already started.
  if (sodium_init() < 0) return fail("the system random source is unavailable");
  std::array<unsigned char, kNonceBytes> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  std::array<char, kNonceBytes * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  // The working copies are wiped as soon as they have been used; the returned nonce is the one
  // that remains.
  sodium_memzero(bytes.data(), bytes.size());
  ControlSessionIdentity identity;
  identity.nonce.assign(hex.data(), kNonceBytes * 2);
  sodium_memzero(hex.data(), hex.size());
  identity.session_id =
      "vrl-" + std::to_string(static_cast<unsigned>(::getpid())) + "-" + identity.nonce.substr(0, kSessionNoncePrefix);
  return identity;
}

std::string serialize_control_discovery(const ControlDiscoveryRecord& record) {
  json::Json document = json::Json::object();
  document["protocol"] = record.protocol;
  document["sessionId"] = record.sessionId;
  document["pid"] = record.pid;
  document["pipeName"] = record.pipeName;
  document["nonce"] = record.nonce;
  document["ready"] = record.ready;
  return json::dump_compact(document);
}

Status create_private_folder(const fs::path& folder) {
  std::error_code error;
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), error);
  if (error) return fail(error.message());
  // Creating first and looking only on EEXIST leaves no gap between a check and the creation.
  if (::mkdir(folder.c_str(), 0700) == 0) return {};
  if (errno != EEXIST) return fail(system_text(errno));
  struct stat info {};
  // lstat looks at the entry itself, so a link to a folder is refused by the next check.
  if (::lstat(folder.c_str(), &info) != 0) return fail(system_text(errno));
  if (!S_ISDIR(info.st_mode)) return fail(folder.string() + " is not a folder");
  if (info.st_uid != ::geteuid()) return fail(folder.string() + " belongs to another user");
  // The mask takes in the set-id and sticky bits too: 0755 and 01700 are both set to 0700, and an
  // exact 0700 is left as it is.
  if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return fail(system_text(errno));
  return {};
}

Result<fs::path> write_control_discovery(const fs::path& folder, const ControlDiscoveryRecord& record) {
  if (auto created = create_private_folder(folder); !created) {
    return fail("create control discovery directory: " + created.error());
  }
  const fs::path target = folder / (record.sessionId + ".json");
  const fs::path temp = folder / (record.sessionId + ".tmp-" + std::to_string(static_cast<unsigned>(::getpid())));
  std::string bytes;
  try {
    bytes = serialize_control_discovery(record);
  } catch (const std::exception& failure) {
    return fail(std::string("serialize control discovery: ") + failure.what());
  }
  auto written = shell::replace_via_temporary(target, bytes, temp, 0600);
  // The text holds the nonce, so it is wiped before the result is looked at, on success and
  // failure alike.
  sodium_memzero(bytes.data(), bytes.size());
  if (!written) return fail(discovery_write_failure(written.error()));
  return target;
}

Status mark_control_session_ready(AttachedControlSessionState& session, AttachedDiscoveryPath& discovery) {
  // Held through the write, so the record cannot change under it; the path's lock is held only for
  // the copy.
  std::lock_guard session_lock(session.mutex);
  if (!session.record) return fail("control session is not initialized");
  session.record->ready = true;
  std::optional<fs::path> path;
  {
    std::lock_guard path_lock(discovery.mutex);
    path = discovery.path;
  }
  if (!path) return fail("control discovery path is not initialized");
  if (!path->has_parent_path()) return fail("control discovery path has no parent");
  auto written = write_control_discovery(path->parent_path(), *session.record);
  if (!written) return fail(written.error());
  return {};
}

void clear_attached_discovery_on_exit(AttachedDiscoveryPath& discovery) {
  std::optional<fs::path> path;
  {
    std::lock_guard lock(discovery.mutex);
    // The swap leaves the shared path empty, so a second call finds nothing to delete.
    path.swap(discovery.path);
  }
  if (!path) return;
  std::error_code ignored;
  fs::remove(*path, ignored);
}

}  // namespace vrl::attached

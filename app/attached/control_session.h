#pragma once
// One launch's control session: a random launch nonce, the session id made
// from it, and the discovery file through which a local client finds the
// control socket and learns both. Only a process that can read the user's
// discovery folder (owner only) can drive the program.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "platform/result.h"

namespace vrl::attached {

inline constexpr char kControlProtocol[] = "veyra.vrl.control.v1";

struct ControlSessionIdentity {
  std::string session_id;  // "vrl-<pid>-" and the nonce's first 12 characters
  std::string nonce;       // 24 random bytes as 48 lower-case hexadecimal digits
};

// Fails only when the system's random source cannot be started.
Result<ControlSessionIdentity> make_control_session_id();

struct ControlDiscoveryRecord {
  std::string protocol = kControlProtocol;
  std::string sessionId;
  std::uint32_t pid = 0;
  std::string pipeName;  // the control socket's full path
  std::string nonce;
  bool ready = false;
};

// Compact JSON with the members in the record's order.
std::string serialize_control_discovery(const ControlDiscoveryRecord& record);

// Creates `folder` and its missing parents; `folder` itself is made for its
// owner alone (0700), and one that is already there is narrowed to that. A
// link or a file in its place, or a folder of another user, is refused.
Status create_private_folder(const std::filesystem::path& folder);

// Writes "<sessionId>.json" into `folder` through "<sessionId>.tmp-<pid>",
// both readable by the owner alone from their creation on; gives the path.
Result<std::filesystem::path> write_control_discovery(const std::filesystem::path& folder,
                                                      const ControlDiscoveryRecord& record);

// This launch's discovery file, once written.
struct AttachedDiscoveryPath {
  std::mutex mutex;
  std::optional<std::filesystem::path> path;
};

// This launch's record, as the discovery file holds it.
struct AttachedControlSessionState {
  std::mutex mutex;
  std::optional<ControlDiscoveryRecord> record;
};

// Sets ready and rewrites the discovery file. Takes the session lock, then
// the discovery path lock.
Status mark_control_session_ready(AttachedControlSessionState& session, AttachedDiscoveryPath& discovery);

// Takes the path out and deletes the file; a file already gone is no error.
void clear_attached_discovery_on_exit(AttachedDiscoveryPath& discovery);

}  // namespace vrl::attached

/*
 * Turns a prepared workspace, a Java command and a server jar into a command line, or into the
 * first reason to refuse it. The workspace is resolved and must pass the live-instance, marker and
 * metadata checks before the jar is looked at, because the jar is judged by its place inside that
 * workspace. The Java command comes last and is checked as text alone. The function only reads
 * from disk, so it can be repeated after a refusal.
 */
#include "pregen/documents/headless_launch_plan.h"

#include <system_error>

#include "platform/bounded_read.h"
#include "platform/json_io.h"
#include "platform/utf8.h"
#include "pregen/documents/disposable_workspace.h"
#include "pregen/documents/live_instance.h"
#include "pregen/documents/resolved_path.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

// The metadata document is a few hundred bytes.
constexpr std::uint64_t kMaxMetadataBytes = 1024u * 1024u;

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Accepts "server.jar", or a name that contains "neoforge" and ends in ".jar", in any ASCII case:
// "NeoForge-server.jar" passes, "other.jar" does not. The caller passes the resolved jar, so a
// link is judged by its target's name.
bool jar_allowlisted(const fs::path& jar) {
  const std::string name = lower_ascii(utf8_text_lossy(jar.filename().string()));
  return name == "server.jar" || (name.find("neoforge") != std::string::npos && name.ends_with(".jar"));
}

// Gives a missing member, or a document that is no object, the same answer as a null member, so
// callers can compare without testing first. The reference points into the document or to the
// static null and must not outlive the document.
const json::Json& member_or_null(const json::Json& document, std::string_view key) {
  static const json::Json null_value = nullptr;
  if (!document.is_object()) return null_value;
  auto found = document.find(std::string(key));
  return found == document.end() ? null_value : *found;
}

Status check_workspace_metadata(const fs::path& workspace) {
  const fs::path path = workspace / std::string(kWorkspaceMetadataName);
  // The size limit applies to the read itself, so an oversized file is refused before parsing.
  auto bytes = read_bounded_file(path, kMaxMetadataBytes);
  if (!bytes) {
    return fail("Could not read disposable workspace metadata " + display_text(path) + ": " + bytes.error().message());
  }
  if (!is_valid_utf8(*bytes)) {
    return fail("Could not read disposable workspace metadata " + display_text(path) +
                ": stream did not contain valid UTF-8");
  }
  json::ParseLimits limits;
  limits.max_bytes = kMaxMetadataBytes;
  limits.refuse_byte_order_mark = true;
  auto metadata = json::parse(*bytes, limits);
  if (!metadata) return fail("Invalid disposable workspace metadata JSON: " + metadata.error());
  // A missing schema reads as null, which differs from the expected text and is refused; the same
  // holds for the flag below.
  if (member_or_null(*metadata, "schema") != json::Json(kWorkspaceMetadataSchema)) {
    return fail("Unsupported disposable workspace metadata schema");
  }
  if (member_or_null(*metadata, "disposableWorkspace") != json::Json(true)) {
    return fail("Workspace metadata does not mark this as disposable");
  }
  // Works the other way round from the two tests above: only a literal true refuses, and a missing
  // member passes.
  if (member_or_null(*metadata, "wroteLiveInstance") == json::Json(true)) {
    return fail("Workspace metadata indicates live instance writes; refusing launch plan");
  }
  return {};
}

}  // namespace

// Splits the command as a path and demands exactly one component. "java/" gives "java" and an
// empty part that is dropped, so it passes; "./java" gives two parts and "/java" has a root, so
// both are refused.
Status check_java_command_allowlist(std::string_view java_bin) {
  const fs::path path{std::string(java_bin)};
  std::vector<std::string> parts;
  for (const fs::path& part : path) {
    if (!part.empty()) parts.push_back(part.string());
  }
  // An empty command has no parts and is refused here, so parts.front() below has an element to
  // return.
  if (path.has_root_path() || parts.size() != 1) {
    return fail("Use an allowlisted Java command name, not an arbitrary path: " + std::string(java_bin));
  }
  const std::string& name = parts.front();
  const std::string lowered = name == "." || name == ".." ? std::string() : lower_ascii(utf8_text_lossy(name));
  if (lowered != "java" && lowered != "java.exe")
    return fail("Java command is not allowlisted: " + std::string(java_bin));
  return {};
}

Result<HeadlessLaunchPlan> plan_headless_launch(const fs::path& workspace_root, std::string_view java_bin,
                                                const fs::path& server_jar, bool eula_confirmed) {
  // Comes first, so nothing on disk is looked at without the confirmation.
  if (!eula_confirmed) return fail("Explicit EULA confirmation is required before headless launch planning");
  auto workspace = resolve_existing(workspace_root);
  if (!workspace) {
    return fail("Could not resolve disposable workspace " + workspace_root.string() + ": " + workspace.error());
  }
  if (looks_like_live_instance(*workspace)) {
    return fail("Refusing live instance-like workspace path: " + display_text(*workspace));
  }
  std::error_code error;
  // symlink_status does not follow links: the marker must itself be a regular file, and a link to
  // one is refused.
  if (!fs::is_regular_file(fs::symlink_status(*workspace / std::string(kWorkspaceMarkerName), error))) {
    return fail("Refusing unmarked disposable pregen workspace: " + display_text(*workspace));
  }
  if (auto checked = check_workspace_metadata(*workspace); !checked) return fail(checked.error());
  auto jar = resolve_existing(server_jar);
  if (!jar) return fail("Could not resolve NeoForge server jar " + server_jar.string() + ": " + jar.error());
  // Both sides are resolved, so a link in the workspace to a jar elsewhere is refused.
  if (!lies_under(*jar, *workspace))
    return fail("Refusing server jar outside disposable workspace: " + display_text(*jar));
  if (!fs::is_regular_file(*jar, error)) return fail("NeoForge server jar does not exist: " + display_text(*jar));
  if (!jar_allowlisted(*jar)) return fail("Server jar is not allowlisted for headless pregen: " + display_text(*jar));
  if (auto allowed = check_java_command_allowlist(java_bin); !allowed) return fail(allowed.error());
  return HeadlessLaunchPlan{display_text(*workspace), std::string(java_bin), {"-jar", display_text(*jar), "nogui"}};
}

}  // namespace vrl::pregen

/*
 * Tells whether a server folder's eula.txt reads as accepted, and writes that acceptance. Reading
 * goes from bounded bytes through a UTF-8 check to a search by line, and whatever stops it gives
 * false, not an error. Accepting for a profile writes the file and then reads it back by the same
 * rule, so the state returned comes from the disk.
 */
#include "pregen/runner/pregen_eula.h"

#include <optional>
#include <system_error>

#include "platform/bounded_read.h"
#include "platform/shell/durable_write.h"
#include "platform/system_text.h"
#include "platform/utf8.h"
#include "pregen/documents/managed_world_profile.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

bool is_accepting_line(std::string_view line) {
  constexpr std::string_view kAccept = "eula=true";
  // Equal sizes keep the index within kAccept and rule out additions: "eula = true" and
  // "#eula=true" do not accept.
  if (line.size() != kAccept.size()) return false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kAccept[i]) return false;
  }
  return true;
}

}  // namespace

std::string_view minecraft_eula_host() { return VRL_MINECRAFT_EULA_HOST; }

std::string eula_acceptance_text() {
  // The last line is the one eula_text_accepts looks for; the two before it are comments.
  return "# Accepted through VEYRA Relief Lab by the operator.\n# https://" + std::string(minecraft_eula_host()) +
         "/MinecraftEULA\neula=true\n";
}

bool eula_text_accepts(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a line feed still counts; start then passes the end of the text and the
    // loop stops.
    if (end == std::string_view::npos) end = text.size();
    if (is_accepting_line(trim_unicode_white_space(text.substr(start, end - start)))) return true;
    start = end + 1;
  }
  return false;
}

std::optional<std::string> read_eula_text(const fs::path& eula_file) {
  auto bytes = read_bounded_file(eula_file, kMaxEulaBytes);
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

bool read_eula_accepted(const fs::path& eula_file) {
  auto text = read_eula_text(eula_file);
  return text && eula_text_accepts(*text);
}

Status write_eula_acceptance(const fs::path& server_root) {
  // Through a new temporary and a rename in the held server folder, as
  // server.properties: a link planted at either name is never written
  // through.
  auto root = shell::HeldFolder::open(server_root);
  if (!root) return fail("could not write eula.txt: " + system_text(root.error()));
  if (auto written = shell::replace_via_temporary(*root, "eula.txt", eula_acceptance_text(), "eula.txt.tmp");
      !written) {
    return fail("could not write eula.txt: " + written.error().cause);
  }
  return {};
}

Result<PregenEulaState> read_pregen_eula_state(const fs::path& app_folder, std::string_view profile_id) {
  auto profile = load_managed_world_profile(app_folder, profile_id);
  if (!profile) return fail(profile.error());
  const fs::path file = profile->server_root / "eula.txt";
  // A missing folder or file is no error at this step, it reads as not accepted.
  return PregenEulaState{read_eula_accepted(file), file.string()};
}

Result<PregenEulaState> accept_pregen_eula(const fs::path& app_folder, std::string_view profile_id) {
  auto profile = load_managed_world_profile(app_folder, profile_id);
  if (!profile) return fail(profile.error());
  std::error_code error;
  // Tested first so that a server folder not yet created gets this message and not a system error
  // from opening it.
  if (!fs::is_directory(profile->server_root, error)) return fail("managed server folder is missing");
  if (auto written = write_eula_acceptance(profile->server_root); !written) return fail(written.error());
  const fs::path file = profile->server_root / "eula.txt";
  return PregenEulaState{read_eula_accepted(file), file.string()};
}

}  // namespace vrl::pregen

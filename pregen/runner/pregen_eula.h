#pragma once
// The server folder's eula.txt: the text the program writes after the
// operator's explicit consent, and the rule by which any eula.txt reads as
// accepted.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "contract/command_types.h"
#include "platform/json_fwd.h"
#include "platform/result.h"

namespace vrl::pregen {

// The host of the EULA short link written on the file's second line, set at
// build time (VRL_MINECRAFT_EULA_HOST).
std::string_view minecraft_eula_host();

// The three lines that write_eula_acceptance writes.
std::string eula_acceptance_text();

// The server writes three lines; a file far beyond that is not an answer.
inline constexpr std::uint64_t kMaxEulaBytes = 1024u * 1024u;

// The whole file as UTF-8 text; nothing when it is missing, unreadable, not
// UTF-8 or over kMaxEulaBytes.
std::optional<std::string> read_eula_text(const std::filesystem::path& eula_file);

// True when one line of the text, trimmed, is "eula=true" ignoring ASCII case.
bool eula_text_accepts(std::string_view text);

// True when one line, trimmed, is "eula=true" ignoring ASCII case. Never
// fails: a missing, unreadable or non-UTF-8 file (a FIFO, a device or one
// over kMaxEulaBytes among them) is not accepted.
bool read_eula_accepted(const std::filesystem::path& eula_file);

// Creates or replaces eula.txt in the folder (which is not created); else
// "could not write eula.txt: {}".
Status write_eula_acceptance(const std::filesystem::path& server_root);

// Whether the profile's server accepted the EULA, and where its eula.txt is.
using PregenEulaState = contract::PregenEulaState;

Result<PregenEulaState> read_pregen_eula_state(const std::filesystem::path& app_folder, std::string_view profile_id);

// Only called with the operator's consent; the refusal of a false answer is
// the command's, before anything is loaded.
Result<PregenEulaState> accept_pregen_eula(const std::filesystem::path& app_folder, std::string_view profile_id);

}  // namespace vrl::pregen

/*
 * Turns a server folder and a version into a server ready to launch, by finding an earlier
 * installation or by fetching and running the installer. Reuse is tried first: that call also
 * checks the version, the folder and the Java file, and an empty optional from it means an
 * installation is due. The download step returns checked bytes in memory, and the run step writes
 * them to disk, runs them and confirms the result. These later steps put the version into an
 * address and a path without checking it again, so the order matters. Both ways end in a
 * ProvisionedServer, whose last field is true for reuse and false for a fresh install.
 */
#include "pregen/runner/neoforge_provisioning.h"

#include <system_error>
#include <vector>

#include "platform/digest.h"
#include "platform/https_client.h"
#include "platform/shell/child_process.h"
#include "platform/shell/durable_write.h"
#include "platform/system_text.h"
#include "platform/utf8.h"
#include "pregen/runner/neoforge_server_paths.h"
#include "pregen/runner/server_properties.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

// A checksum file holds one digest and perhaps a file name.
constexpr std::uint64_t kMaxChecksumBytes = 4096;
// The end of the installer's standard output kept while it runs.
constexpr std::size_t kInstallerTailBytes = 64u * 1024u;

// The name ends the download address and also names the file in the server folder, so a slash in
// the version would change both paths.
std::string installer_name(std::string_view version) { return "neoforge-" + std::string(version) + "-installer.jar"; }

// The installer and its checksum share these limits; the body cap alone differs, 64 MiB for the
// one and 4096 bytes for the other.
HttpsSettings download_settings(const NeoforgeDownloadSettings& settings, std::uint64_t body_cap) {
  HttpsSettings https;
  https.trusted_authorities_file = settings.trusted_authorities_file;
  https.connect_timeout = kNeoforgeDownloadConnectTimeout;
  https.stall_limit = kNeoforgeDownloadStallLimit;
  https.total_limit = kNeoforgeDownloadTotalLimit;
  https.body_cap = body_cap;
  return https;
}

// Takes lower case only, so the text must have gone through first_word before; an upper-case digit
// here means no digest.
bool is_hex_digest(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The first word of a checksum file, in lower case.
std::string first_word(std::string_view text) {
  // For "AB12  file.jar" the result is "ab12": the word ends at the first blank and the file name
  // is ignored. Empty or blank text gives an empty word, which then fails the length test in
  // is_hex_digest.
  std::string word;
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
  while (at < text.size() && text[at] != ' ' && text[at] != '\t' && text[at] != '\r' && text[at] != '\n') {
    char c = text[at++];
    // Folding A to F is enough for hex; another capital letter stays as it is and is refused
    // later.
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    word.push_back(c);
  }
  return word;
}

struct PublishedChecksum {
  enum class Algorithm { sha256, sha1 } algorithm;
  std::string digest;
};

// ".sha256" beside the installer, else ".sha1"; nothing when neither is
// published.
Result<PublishedChecksum> fetch_checksum(const NeoforgeDownloadSettings& settings, const std::string& url) {
  const HttpsSettings https = download_settings(settings, kMaxChecksumBytes);
  const std::pair<std::string_view, PublishedChecksum::Algorithm> kinds[] = {
      {".sha256", PublishedChecksum::Algorithm::sha256}, {".sha1", PublishedChecksum::Algorithm::sha1}};
  // The order is the preference: SHA-1 is asked for only when no SHA-256 file is published. A file
  // that is found but holds no digest ends the search, it does not lead on to the next kind.
  for (const auto& [suffix, algorithm] : kinds) {
    auto response = https_get(url + std::string(suffix), https);
    if (!response) {
      // An error status is an answer, read as "not published". Other failures say nothing about
      // whether the file exists, so they end the download instead of dropping to the weaker
      // digest.
      if (response.error().kind == HttpsFailureKind::error_status) continue;
      return fail("NeoForge installer download failed: " + response.error().text);
    }
    if (response->status < 200 || response->status > 299) continue;
    std::string digest = first_word(response->body);
    // In hex, the 32 bytes of SHA-256 take 64 digits and the 20 bytes of SHA-1 take 40.
    const std::size_t length = algorithm == PublishedChecksum::Algorithm::sha256 ? 64 : 40;
    if (!is_hex_digest(digest, length)) {
      return fail("NeoForge installer download failed: the checksum at " + url + std::string(suffix) +
                  " is not a digest");
    }
    return PublishedChecksum{algorithm, std::move(digest)};
  }
  return fail("NeoForge installer download failed: no checksum (.sha256 or .sha1) is published beside " + url);
}

}  // namespace

std::string neoforge_installer_url(std::string_view maven_base, std::string_view version) {
  std::string base(maven_base);
  while (base.ends_with('/')) base.pop_back();
  return base + "/releases/net/neoforged/neoforge/" + std::string(version) + "/" + installer_name(version);
}

Result<std::optional<ProvisionedServer>> reuse_installed_neoforge(const fs::path& server_root, std::string_view version,
                                                                  const fs::path& java_executable,
                                                                  bool force_reinstall) {
  if (auto checked = check_neoforge_version(version); !checked) return fail(checked.error());
  if (!server_root.is_absolute()) return fail("server root must be absolute");
  std::error_code error;
  // With the error_code overload a path that cannot be examined counts as no file instead of
  // throwing, so the error itself need not be read.
  if (!java_executable.is_absolute() || !fs::is_regular_file(java_executable, error)) {
    return fail("Java executable must be an existing absolute file");
  }
  auto installed = find_installed_neoforge(server_root, version, force_reinstall);
  // An empty optional is a success: nothing is installed, or a reinstall was forced. Failures are
  // kept for bad input and for properties that could not be written.
  if (!installed) return std::optional<ProvisionedServer>();
  if (auto written = write_server_properties(server_root); !written) return fail(written.error());
  return std::optional<ProvisionedServer>(
      ProvisionedServer{server_root.string(), *installed, std::string(version), true});
}

Result<std::string> download_neoforge_installer(const NeoforgeDownloadSettings& settings, std::string_view version) {
  const std::string url = neoforge_installer_url(settings.maven_base, version);
  auto response = https_get(url, download_settings(settings, kMaxNeoforgeInstallerBytes));
  if (!response) {
    const HttpsFailure& failure = response.error();
    switch (failure.kind) {
      case HttpsFailureKind::setup:
        return fail("could not configure the NeoForge download: " + failure.text);
      case HttpsFailureKind::no_response:
        return fail("could not reach the NeoForge download (" + url + "): " + failure.text);
      case HttpsFailureKind::error_status:
        return fail("NeoForge " + std::string(version) + " is not available for download: " + failure.text);
      case HttpsFailureKind::body:
      case HttpsFailureKind::stopped_by_reader:
        return fail("NeoForge installer download failed: " + failure.text);
    }
  }
  // Gives the same "is not available" wording as the error_status case above, so a refused version
  // reads alike whichever way the status arrives.
  if (response->status < 200 || response->status > 299) {
    return fail("NeoForge " + std::string(version) + " is not available for download: HTTP status " +
                std::to_string(response->status) + " from " + url);
  }
  // Asked for only once the installer has arrived whole; the digest below is then taken over the
  // bytes in memory, the same ones that are returned.
  auto published = fetch_checksum(settings, url);
  if (!published) return fail(published.error());
  const bool sha256 = published->algorithm == PublishedChecksum::Algorithm::sha256;
  const std::string actual = sha256 ? digest::sha256_hex(response->body) : digest::sha1_hex(response->body);
  if (actual != published->digest) {
    return fail(std::string("NeoForge installer download failed: the installer does not match its published ") +
                (sha256 ? "SHA-256" : "SHA-1") + " checksum");
  }
  // The body is a member of a local, which a plain return would copy; the move spares a copy of up
  // to 64 MiB.
  return std::move(response->body);
}

std::string installer_output_tail(std::string_view output) {
  // Only the end of the output is kept, so it may start in the middle of a character; the lossy
  // conversion copes with that. The lines below are views into this string, which must live until
  // they are joined.
  const std::string text = utf8_text_lossy(output);
  std::vector<std::string_view> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t feed = rest.find('\n');
    std::string_view line = rest.substr(0, feed);
    // The last line without a line feed keeps its carriage return. For "a\r\nb\n" the lines are
    // "a" and "b": after the final feed nothing is left and the loop ends, so the result is "a |
    // b".
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (feed == std::string_view::npos) break;
    rest.remove_prefix(feed + 1);
  }
  // With 10 lines and a limit of 8, first is 2 and the lines at 2 to 9 are shown. The comparison
  // keeps the unsigned subtraction from wrapping when there are fewer.
  const std::size_t first = lines.size() > kInstallerFailureLines ? lines.size() - kInstallerFailureLines : 0;
  std::string joined;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) joined += " | ";
    joined += lines[i];
  }
  return joined;
}

Result<ProvisionedServer> run_neoforge_installer(const fs::path& server_root, std::string_view version,
                                                 const fs::path& java_executable, std::string_view installer,
                                                 std::chrono::milliseconds deadline) {
  std::error_code error;
  // The folder has to exist before it can be held open below; one that is already there is no
  // error.
  fs::create_directories(server_root, error);
  if (error) return fail("could not create the server folder: " + error.message());
  auto root = shell::HeldFolder::open(server_root);
  if (!root) return fail("could not write the NeoForge installer: " + system_text(root.error()));
  const std::string installer_file = installer_name(version);
  const fs::path installer_path = root->shown(installer_file);
  // The bytes go to the ".tmp" name first and are then renamed, so a partly written jar never
  // stands under the name Java is given.
  if (auto wrote = shell::replace_via_temporary(*root, installer_file, installer, installer_file + ".tmp"); !wrote) {
    return fail("could not write the NeoForge installer: " + wrote.error().cause);
  }

  shell::RunningChildOptions options;
  options.working_folder = server_root;
  options.tail_bytes = kInstallerTailBytes;
  options.deadline = deadline;
  auto child = shell::RunningChild::start(
      {java_executable.string(), "-jar", installer_path.string(), "--installServer", server_root.string()},
      std::move(options));
  if (!child) return fail("could not run the NeoForge installer: " + child.error());
  const shell::ChildExit exit = (*child)->wait();
  // Tested before the exit code, because the code of a process that was ended tells nothing about
  // the installation. The cast drops fractions: 1500 ms is reported as 1 second.
  if (exit.deadline_passed) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(deadline).count();
    return fail("NeoForge installer failed: the installer was still running after " + std::to_string(seconds) +
                " seconds and was ended");
  }
  if (exit.exit_code != 0) {
    return fail("NeoForge installer failed: " + installer_output_tail((*child)->tail(shell::ChildStream::out)));
  }
  (void)shell::remove_entry(*root, installer_file);
  if (auto written = write_server_properties(server_root); !written) return fail(written.error());
  // Exit code 0 alone does not count as installed. The launch-arguments file must be there, which
  // is the same test a later reuse makes.
  auto launch_args = check_neoforge_installer_output(server_root, version);
  if (!launch_args) return fail(launch_args.error());
  return ProvisionedServer{server_root.string(), *launch_args, std::string(version), false};
}

}  // namespace vrl::pregen

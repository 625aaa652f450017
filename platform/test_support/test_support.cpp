/*
 * Implements the file, process and temporary folder helpers that tests share. read_file() is the
 * base of read_json() and files_below(), and it throws rather than returning an empty string for a
 * file it cannot open. page_fixture_mismatch() instead reports problems as text, so the caller can
 * show the reason in its own check.
 */
#include "platform/test_support/test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/digest.h"
#include "platform/json_io.h"

namespace vrl::testing {

// These four paths are macros fixed when the code is compiled; the environment at run time does
// not change them.
std::filesystem::path oracle_dir() { return VRL_TEST_ORACLE_DIR; }
std::filesystem::path realdata_dir() { return VRL_TEST_REALDATA_DIR; }
std::filesystem::path vanilla_dir() { return VRL_TEST_VANILLA_DIR; }
std::filesystem::path contract_cases_dir() { return VRL_TEST_CONTRACT_CASES_DIR; }

std::optional<std::string> page_fixture_mismatch(const std::filesystem::path& fixture,
                                                 const std::vector<std::uint8_t>& bytes) {
  // Only the exact value "1" rewrites the fixture. The stream closes at the end of this block, so
  // the comparison below reads back what was just written.
  if (const char* update = std::getenv("VRL_UPDATE_PAGE_FIXTURES"); update && std::string(update) == "1") {
    std::ofstream out(fixture, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.good()) return "cannot write " + fixture.string();
  }
  std::ifstream in(fixture, std::ios::binary);
  if (!in.good()) return "cannot read " + fixture.string();
  const std::vector<std::uint8_t> committed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (committed == bytes) return std::nullopt;
  return fixture.string() + " is stale: rerun this test with VRL_UPDATE_PAGE_FIXTURES=1";
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  std::ostringstream buffer;
  // An empty file sets the failure bit on buffer, not on in, and the function still returns an
  // empty string.
  buffer << in.rdbuf();
  return buffer.str();
}

std::map<std::string, std::string> files_below(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  // The iterator does not descend into linked folders, while is_regular_file() follows links, so a
  // link to a file gets its target's digest. With b/c below the folder, the keys are "b" and
  // "b/c".
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    files[entry.path().lexically_relative(folder).string()] =
        entry.is_regular_file() ? digest::sha256_hex(read_file(entry.path())) : std::string("(folder)");
  }
  return files;
}

pid_t ended_process_id() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);  // only a system call: the parent may have other threads
  if (child < 0) throw std::runtime_error("cannot start a process");
  ::waitpid(child, nullptr, 0);
  // Reaped by waitpid, so the id is no longer even a zombie; the kernel is free to give it to a
  // later process.
  return child;
}

json::Json read_json(const std::filesystem::path& path) {
  auto parsed = json::parse(read_file(path));
  if (!parsed) throw std::runtime_error("bad JSON in " + path.string() + ": " + parsed.error());
  return std::move(*parsed);
}

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& base) {
  std::random_device device;
  for (;;) {
    auto candidate = base / ("vrl-test-" + std::to_string(device()) + std::to_string(device()));
    // False means the name is already taken, so another is drawn. Other errors, such as a missing
    // base, throw instead of looping forever.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor; what could
  // not be removed stays behind.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace vrl::testing

#pragma once
// Helpers for tests: where the shared reference data lives, a private
// temporary folder per test, environment variables set for one scope, and
// the one guard against a hang.
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/json_fwd.h"

namespace vrl::testing {

// The tests' one guard against a hang. A test waits for the event it needs
// (a line, a file, a reply, a state), never for a time; only a wait whose
// event never comes gives up after this long, and says what it awaited
// (hang_guard.h). The value comes from the build (cmake/vrl.cmake), which
// also gives CTest's limit for a whole test as three of them.
inline constexpr std::chrono::seconds kHangGuard{VRL_TEST_HANG_GUARD_SECONDS};

// The data folders the build was given (VRL_ORACLE_DIR, VRL_REALDATA_DIR,
// VRL_VANILLA_DIR), so that a test reads the data the programs were built with.
std::filesystem::path oracle_dir();
std::filesystem::path realdata_dir();
std::filesystem::path vanilla_dir();

// contract/cases/ of the source tree: the tables of cases for the rules that
// the page computes too, which its tests iterate as well.
std::filesystem::path contract_cases_dir();

std::string read_file(const std::filesystem::path& path);

// Every entry below `folder`, named relative to it, with the SHA-256 of a
// file's bytes ("(folder)" for a folder): what a test compares to show that
// nothing in a folder changed.
std::map<std::string, std::string> files_below(const std::filesystem::path& folder);

// The id of a process that has ended and been reaped, for tests of what such
// a process leaves behind.
pid_t ended_process_id();
json::Json read_json(const std::filesystem::path& path);

// A binary fixture that one of the page's tests reads, checked against the
// bytes this side writes: none when the committed file holds them, else why
// not. With VRL_UPDATE_PAGE_FIXTURES=1 (after a deliberate change of the
// encoding) the file is written first.
std::optional<std::string> page_fixture_mismatch(const std::filesystem::path& fixture,
                                                 const std::vector<std::uint8_t>& bytes);

// A fresh folder removed when the object goes away: in the system's folder
// for temporary files (TMPDIR), or in `base`.
class TempDir {
 public:
  TempDir();
  explicit TempDir(const std::filesystem::path& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The process's umask for one scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

// Sets or clears an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace vrl::testing

#pragma once
// Helpers for tests: where the shared reference data lives, and a private
// temporary folder per test.
#include <filesystem>
#include <string>

#include "platform/json_io.h"

namespace vrl::testing {

// VRL_ORACLE_DIR, else the oracle folder beside the project root.
std::filesystem::path oracle_dir();
// VRL_REALDATA_DIR, else the realdata folder beside the project root.
std::filesystem::path realdata_dir();
// VRL_VANILLA_DIR, else the vanilla folder beside the project root.
std::filesystem::path vanilla_dir();

std::string read_file(const std::filesystem::path& path);
json::Json read_json(const std::filesystem::path& path);

// A fresh folder removed when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vrl::testing

#pragma once
// One preview source read as an archive: its preview-source key and file.
#include <filesystem>
#include <string>

namespace vrl::wg {

struct SourceArchive {
  std::string key;
  std::filesystem::path path;
  bool operator==(const SourceArchive&) const = default;
};

}  // namespace vrl::wg

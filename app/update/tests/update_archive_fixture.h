#pragma once
// Update packages made by the tests with libzip: entries in the given order,
// deflated or stored, with a Unix mode where a test needs one.
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/digest.h"

namespace vrl::update::testing {

struct ArchiveEntry {
  std::string name;
  std::string content;
  std::optional<std::uint32_t> unix_mode;  // made on Unix with this mode
};

// A name given twice is stored at first under a stand-in of the same
// length (libzip refuses repeated names) and patched into the file after.
inline void write_archive(const std::filesystem::path& path, const std::vector<ArchiveEntry>& entries) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) throw std::runtime_error("cannot create " + path.string());
  std::set<std::string> names;
  std::vector<std::pair<std::string, std::string>> stand_ins;
  for (const auto& entry : entries) {
    std::string name = entry.name;
    if (!names.insert(name).second) {
      name.back() = static_cast<char>('#' + stand_ins.size());
      stand_ins.emplace_back(name, entry.name);
    }
    zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error("cannot add " + entry.name);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
    // DOS attributes unless a Unix mode is asked for.
    const bool unix = entry.unix_mode.has_value();
    zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                     unix ? ZIP_OPSYS_UNIX : ZIP_OPSYS_DOS, unix ? *entry.unix_mode << 16 : 0);
  }
  if (zip_close(archive) != 0) throw std::runtime_error("cannot write " + path.string());
  if (stand_ins.empty()) return;
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  for (const auto& [stand_in, name] : stand_ins) {
    for (std::size_t at = bytes.find(stand_in); at != std::string::npos; at = bytes.find(stand_in, at + 1)) {
      bytes.replace(at, name.size(), name);
    }
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct PackageFile {
  std::string path;
  std::string content;
};

// package.json describing `files` by their content.
inline std::string package_json_for(const std::string& version, const std::vector<PackageFile>& files) {
  std::string out =
      R"({"schema":"nxo.vrl.update-package.v1","product":"veyra-relief-lab","version":")" + version + R"(","files":[)";
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) out += ",";
    out += R"({"path":")" + files[i].path + R"(","size":)" + std::to_string(files[i].content.size()) +
           R"(,"sha256":")" + digest::sha256_hex(files[i].content) + R"("})";
  }
  return out + "]}";
}

}  // namespace vrl::update::testing

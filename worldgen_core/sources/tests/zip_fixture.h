#pragma once
// Small archives made by the tests themselves, with libzip.
#include <zip.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vrl::wg::testing {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// Writes the entries in the given order (names as given, '\' included).
// Raw names are stored without the UTF-8 mark, as old archivers do.
inline void write_zip(const std::filesystem::path& path, const ZipEntries& entries, bool raw_names = false) {
  std::filesystem::create_directories(path.parent_path());
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) throw std::runtime_error("cannot create " + path.string());
  for (const auto& [name, content] : entries) {
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    zip_int64_t index = zip_file_add(archive, name.c_str(), source, raw_names ? ZIP_FL_ENC_RAW : ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error("cannot add " + name);
    zip_set_file_compression(archive, index, ZIP_CM_DEFLATE, 9);
    // A fixed time, so the same entries always make the same bytes.
    zip_file_set_dostime(archive, index, 0x6000, 0x5821, 0);
  }
  if (zip_close(archive) != 0) throw std::runtime_error("cannot write " + path.string());
}

// Every file below folder, named relative to it.
inline void write_zip_of_folder(const std::filesystem::path& path, const std::filesystem::path& folder) {
  ZipEntries entries;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    if (!item.is_regular_file()) continue;
    std::string content;
    {
      std::FILE* file = std::fopen(item.path().c_str(), "rb");
      if (!file) throw std::runtime_error("cannot read " + item.path().string());
      char buffer[65536];
      std::size_t got;
      while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, got);
      std::fclose(file);
    }
    entries.emplace_back(item.path().lexically_relative(folder).generic_string(), std::move(content));
  }
  std::sort(entries.begin(), entries.end());
  write_zip(path, entries);
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot write " + path.string());
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

}  // namespace vrl::wg::testing

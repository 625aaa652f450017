#pragma once
// Small archives made by the tests themselves: with libzip, or byte by byte
// where an archive must be malformed or denser than libzip would make it.
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/test_support/test_support.h"

namespace vrl::testing {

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

// A ZIP written byte by byte. Each entry is one local header and its data
// (already compressed with `method`); each directory record names an entry
// and points at the local header `at[i]` (itself when empty), so records can
// be made to share one entry's bytes, as in a "zip bomb" of overlapping entries.
struct HandEntry {
  std::string name;
  std::uint16_t method;  // 0 stored, 8 deflated
  std::uint32_t crc;
  std::string data;
  std::uint32_t inflated_size;
};

inline std::string hand_zip(const std::vector<HandEntry>& entries, const std::vector<std::size_t>& local_of = {}) {
  auto u16 = [](std::string& out, std::uint32_t v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
  };
  auto u32 = [&](std::string& out, std::uint32_t v) {
    u16(out, v & 0xFFFF);
    u16(out, v >> 16);
  };
  std::string zip;
  std::vector<std::uint32_t> offsets;
  for (const auto& e : entries) {
    offsets.push_back(zip.size());
    u32(zip, 0x04034b50);
    u16(zip, 20);
    u16(zip, 0);
    u16(zip, e.method);
    u16(zip, 0);
    u16(zip, 0);
    u32(zip, e.crc);
    u32(zip, e.data.size());
    u32(zip, e.inflated_size);
    u16(zip, e.name.size());
    u16(zip, 0);
    zip += e.name + e.data;
  }
  const std::size_t directory_at = zip.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[local_of.empty() ? i : local_of[i]];
    const auto& name = entries[i].name;
    u32(zip, 0x02014b50);
    u16(zip, 20);
    u16(zip, 20);
    u16(zip, 0);
    u16(zip, e.method);
    u16(zip, 0);
    u16(zip, 0);
    u32(zip, e.crc);
    u32(zip, e.data.size());
    u32(zip, e.inflated_size);
    u16(zip, name.size());
    u16(zip, 0);
    u16(zip, 0);
    u16(zip, 0);
    u16(zip, 0);
    u32(zip, 0);
    u32(zip, offsets[local_of.empty() ? i : local_of[i]]);
    zip += name;
  }
  const std::size_t directory_size = zip.size() - directory_at;
  u32(zip, 0x06054b50);
  u16(zip, 0);
  u16(zip, 0);
  u16(zip, entries.size());
  u16(zip, entries.size());
  u32(zip, directory_size);
  u32(zip, directory_at);
  u16(zip, 0);
  return zip;
}

// One entry as libzip compresses it, to copy into hand-written archives.
inline HandEntry deflated_entry(const std::filesystem::path& scratch, const std::string& content) {
  write_zip(scratch, {{"x", content}});
  const std::string zip = vrl::testing::read_file(scratch);
  auto number = [&](std::size_t at, int width) {
    std::uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(zip[at + i]);
    return v;
  };
  const std::size_t data_at = 30 + number(26, 2) + number(28, 2);
  return HandEntry{"", static_cast<std::uint16_t>(number(8, 2)), number(14, 4), zip.substr(data_at, number(18, 4)),
                   number(22, 4)};
}

}  // namespace vrl::testing

// Build tool: packs folders into one ZIP archive with the same bytes on every
// build (entries sorted by name, fixed times and attributes), so that the
// carried data does not change the library when its files did not change.
//
//   vrl_pack_archive OUTPUT.zip [--under PREFIX] ROOT...
//
// Every regular file below each root becomes an entry named by its path
// relative to that root ('/' separators), behind PREFIX when the root was
// given after "--under PREFIX"; a later root replaces an entry of the same
// name from an earlier one.
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// 1 January 2020, 00:00 UTC: any fixed time serves.
constexpr time_t kEntryTime = 1577836800;

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (!in.good() && !in.eof()) throw std::runtime_error("cannot read " + path.string());
  return buffer.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: vrl_pack_archive OUTPUT.zip [--under PREFIX] ROOT...\n";
    return 2;
  }
  try {
    std::map<std::string, std::string> entries;  // name -> content, in byte order of names
    for (int i = 2; i < argc; ++i) {
      std::string prefix;
      if (std::string(argv[i]) == "--under" && i + 2 < argc) {
        prefix = argv[i + 1];
        i += 2;
      }
      fs::path root = argv[i];
      if (!fs::is_directory(root)) throw std::runtime_error("not a folder: " + root.string());
      for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (!item.is_regular_file()) continue;
        entries[prefix + item.path().lexically_relative(root).generic_string()] = read_whole(item.path());
      }
    }
    fs::path output = argv[1];
    fs::path temporary = output;
    temporary += ".tmp";
    fs::remove(temporary);
    int code = 0;
    zip_t* archive = zip_open(temporary.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) throw std::runtime_error("cannot create " + temporary.string());
    for (const auto& [name, content] : entries) {
      zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
      zip_int64_t index = source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
      if (index < 0) {
        if (source) zip_source_free(source);
        throw std::runtime_error(std::string("cannot add ") + name + ": " + zip_strerror(archive));
      }
      zip_set_file_compression(archive, index, ZIP_CM_DEFLATE, 9);
      zip_file_set_mtime(archive, index, kEntryTime, 0);
      zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, 0100644u << 16);
    }
    if (zip_close(archive) != 0) {
      std::string reason = zip_strerror(archive);
      zip_discard(archive);
      throw std::runtime_error("cannot write " + temporary.string() + ": " + reason);
    }
    fs::rename(temporary, output);
  } catch (const std::exception& error) {
    std::cerr << "vrl_pack_archive: " << error.what() << "\n";
    return 1;
  }
  return 0;
}

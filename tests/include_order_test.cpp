// The include order of the whole tree. Includes are written from the
// repository root ("platform/result.h"); a folder includes only its own room
// and the rooms in the layers below it, never a room beside it or above it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/test_support/test_support.h"

namespace vrl::testing {
namespace {

namespace fs = std::filesystem;

// The rooms from the bottom up; the rooms of one layer do not include each
// other. The generated shared tables and the platform's layers over the
// system; the worldgen modules, the sampler's column sampling under its
// service under its outputs (and the sampler's tests over all three); the
// source profiles; pregen's documents, under its server runner and its chunk
// operations (and pregen's tests across the three); the desktop program's
// updater and attached control; the two programs; the benchmarks and these
// checks. A file belongs to the longest room its folder lies in.
const std::vector<std::vector<std::string_view>> kLayers = {
    {"contract"},
    {"platform"},
    {"worldgen_core/random"},
    {"worldgen_core/noise"},
    {"worldgen_core/density"},
    {"worldgen_core/climate"},
    {"worldgen_core/biome"},
    {"worldgen_core/sources"},
    {"worldgen_core/sampler/column"},
    {"worldgen_core/sampler/service"},
    {"worldgen_core/sampler/output"},
    {"worldgen_core/sampler"},
    {"profiles"},
    {"pregen/documents"},
    {"pregen/runner", "pregen/chunks"},
    {"pregen"},
    {"app/update", "app/attached"},
    {"app", "diagnostics"},
    {"bench", "tests"},
};

// Not walked: the page (it has its own check) and hidden folders.
const std::set<std::string, std::less<>> kNotWalked = {"ui"};

struct Room {
  std::string_view name;
  std::size_t layer;
};

// The room a folder (relative to the root, '/'-separated) lies in, if any.
std::optional<Room> room_of(std::string_view folder) {
  std::optional<Room> found;
  for (std::size_t layer = 0; layer < kLayers.size(); ++layer) {
    for (std::string_view room : kLayers[layer]) {
      const bool inside = folder == room || (folder.starts_with(room) && folder[room.size()] == '/');
      if (inside && (!found || room.size() > found->name.size())) found = Room{room, layer};
    }
  }
  return found;
}

// The top folders that hold rooms: an include naming one is written from the root.
bool names_a_top_folder(std::string_view path) {
  const std::string_view top = path.substr(0, path.find('/'));
  return top != path && std::any_of(kLayers.begin(), kLayers.end(), [&](const auto& rooms) {
           return std::any_of(rooms.begin(), rooms.end(),
                              [&](std::string_view room) { return room.substr(0, room.find('/')) == top; });
         });
}

struct Include {
  std::string path;
  bool quoted;
  int line;
};

bool identifier_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The #include directives of C++ source text, with what comments, string
// and character literals (raw strings too) hold left out.
std::vector<Include> includes_of(std::string_view text) {
  std::vector<Include> found;
  int line = 1;
  bool line_start = true;  // only blanks so far on this line
  std::size_t i = 0;
  auto advance_to = [&](std::size_t end) {
    for (; i < end && i < text.size(); ++i) {
      if (text[i] == '\n') ++line;
    }
  };
  auto quoted_literal = [&](char quote) {
    std::size_t j = i + 1;
    while (j < text.size() && text[j] != quote && text[j] != '\n') j += text[j] == '\\' ? 2 : 1;
    advance_to(j + 1);
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      ++i;
      line_start = true;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (text.substr(i, 2) == "//") {
      advance_to(text.find('\n', i));
      continue;
    }
    if (text.substr(i, 2) == "/*") {
      const std::size_t end = text.find("*/", i + 2);
      advance_to(end == std::string_view::npos ? text.size() : end + 2);
      continue;
    }
    const bool directive = line_start && c == '#';
    line_start = false;
    if (directive) {
      std::size_t j = i + 1;
      while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
      if (text.substr(j, 7) == "include") {
        j += 7;
        while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
        if (j < text.size() && (text[j] == '"' || text[j] == '<')) {
          const char close = text[j] == '"' ? '"' : '>';
          const std::size_t end = text.find(close, j + 1);
          if (end != std::string_view::npos && text.substr(j, end - j).find('\n') == std::string_view::npos) {
            found.push_back({std::string(text.substr(j + 1, end - j - 1)), close == '"', line});
          }
        }
      }
      advance_to(text.find('\n', i));
      continue;
    }
    if (c == '"' || c == '\'') {
      quoted_literal(c);
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        (c == '.' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
      // A number, with its digit separators (1'000) and exponent signs.
      std::size_t j = i + 1;
      while (j < text.size() && (identifier_char(text[j]) || text[j] == '.' || text[j] == '\'' ||
                                 ((text[j] == '+' || text[j] == '-') &&
                                  std::string_view("eEpP").find(text[j - 1]) != std::string_view::npos))) {
        ++j;
      }
      advance_to(j);
      continue;
    }
    if (identifier_char(c)) {
      std::size_t j = i;
      while (j < text.size() && identifier_char(text[j])) ++j;
      const std::string_view word = text.substr(i, j - i);
      advance_to(j);
      if (i < text.size() && text[i] == '"' && word.ends_with('R') &&
          (word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR")) {
        // A raw string: R"delimiter( ... )delimiter"
        const std::size_t open = text.find('(', i);
        if (open == std::string_view::npos) break;
        const std::string close = ")" + std::string(text.substr(i + 1, open - i - 1)) + "\"";
        const std::size_t end = text.find(close, open);
        advance_to(end == std::string_view::npos ? text.size() : end + close.size());
      }
      continue;
    }
    ++i;
  }
  return found;
}

struct SourceFile {
  fs::path path;
  std::string folder;  // relative to the root, '/'-separated
};

bool is_build_tree(const fs::path& folder) { return fs::exists(folder / "CMakeCache.txt"); }

// Every C++ file of the tree outside the page, hidden folders and build trees.
std::vector<SourceFile> source_files(const fs::path& root) {
  std::vector<SourceFile> files;
  for (const auto& top : fs::directory_iterator(root)) {
    const std::string name = top.path().filename().string();
    if (!top.is_directory() || name.starts_with('.') || kNotWalked.contains(name) || is_build_tree(top.path())) {
      continue;
    }
    for (auto entry = fs::recursive_directory_iterator(top.path()); entry != fs::recursive_directory_iterator();
         ++entry) {
      if (entry->is_directory() &&
          (entry->path().filename().string().starts_with('.') || is_build_tree(entry->path()))) {
        entry.disable_recursion_pending();
        continue;
      }
      const std::string extension = entry->path().extension().string();
      if (!entry->is_regular_file() || (extension != ".h" && extension != ".hpp" && extension != ".cpp" &&
                                        extension != ".cc" && extension != ".inc")) {
        continue;
      }
      files.push_back({entry->path(), entry->path().parent_path().lexically_relative(root).generic_string()});
    }
  }
  return files;
}

const fs::path kRoot = VRL_SOURCE_DIR;

std::string where(const SourceFile& file, const Include& include) {
  return file.path.lexically_relative(kRoot).generic_string() + ":" + std::to_string(include.line) + " includes \"" +
         include.path + "\"";
}

TEST(IncludeOrder, PlacesEveryFolderInTheTable) {
  std::set<std::string> unplaced;
  for (const SourceFile& file : source_files(kRoot)) {
    if (!room_of(file.folder)) unplaced.insert(file.folder);
  }
  EXPECT_EQ(unplaced, std::set<std::string>{});
}

TEST(IncludeOrder, NoIncludeIsRelative) {
  std::vector<std::string> relative;
  for (const SourceFile& file : source_files(kRoot)) {
    for (const Include& include : includes_of(read_file(file.path))) {
      if (include.quoted && !names_a_top_folder(include.path)) relative.push_back(where(file, include));
    }
  }
  EXPECT_EQ(relative, std::vector<std::string>{});
}

TEST(IncludeOrder, NoFolderIncludesOneBesideOrAboveIt) {
  std::vector<std::string> wrong;
  int crossings = 0;
  for (const SourceFile& file : source_files(kRoot)) {
    const auto from = room_of(file.folder);
    if (!from) continue;
    for (const Include& include : includes_of(read_file(file.path))) {
      if (!names_a_top_folder(include.path)) continue;
      const auto to = room_of(fs::path(include.path).parent_path().generic_string());
      if (!to) {
        wrong.push_back(where(file, include) + " (outside every room)");
        continue;
      }
      if (to->name == from->name) continue;
      ++crossings;
      if (to->layer >= from->layer) {
        wrong.push_back(where(file, include) + " (" + std::string(from->name) + " -> " + std::string(to->name) + ")");
      }
    }
  }
  EXPECT_EQ(wrong, std::vector<std::string>{});
  // The walk saw the includes between rooms at all.
  EXPECT_GT(crossings, 1000);
}

TEST(IncludeOrder, ReadsOnlyTheDirectives) {
  struct Case {
    std::string_view text;
    std::vector<std::string> paths;
  } cases[] = {
      {"#include \"platform/result.h\"\n  #  include <vector>\n", {"platform/result.h", "vector"}},
      {"// #include \"app/a.h\"\n/* #include \"app/b.h\" */\n", {}},
      {"/* x */ #include \"app/c.h\"\n", {"app/c.h"}},
      {"auto t = R\"(\n#include \"app/a.h\"\n)\";\n#include \"app/b.h\"\n", {"app/b.h"}},
      {"auto t = R\"x(\n)\"\n#include \"app/a.h\"\n)x\";\n#include \"app/b.h\"\n", {"app/b.h"}},
      {"auto s = \"\\\" #include \\\"app/a.h\\\"\";\n#include \"app/b.h\"\n", {"app/b.h"}},
      {"int n = 1'000'000; char q = '\"';\nchar32_t u = U'\"';\n#include \"app/b.h\"\n", {"app/b.h"}},
      {"int x; #include \"app/a.h\"\n", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> paths;
    for (const Include& include : includes_of(c.text)) paths.push_back(include.path);
    EXPECT_EQ(paths, c.paths) << c.text;
  }
}

}  // namespace
}  // namespace vrl::testing

#include "platform/shell/held_folder.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/shell/durable_write.h"
#include "platform/shell/exclusive_create.h"
#include "platform/test_support/folder_swapper.h"
#include "platform/test_support/test_support.h"

namespace vrl::shell {
namespace {

namespace fs = std::filesystem;
using vrl::testing::files_below;
using vrl::testing::read_file;
using vrl::testing::TempDir;

// Walks of each test while its folder is being exchanged.
constexpr int kWalks = 400;
constexpr std::uint64_t kCopyCap = 1 << 20;

void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

enum class Walk { make, leave, if_present };

// What the walk below a root finds in each way: made, left or absent
// folders, a link at any depth refused by its own path (a link to nothing
// too), a file in the way refused with the system's text.
TEST(HeldFolder, EveryFolderBelowTheRootIsLookedAtByItsOwnName) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& root, const fs::path& outside)> plant;
    Walk walk;
    std::string answer;  // "held", "none", "LINK <relative>" for a refused link, or the error
    bool made;           // a/b exists as a real folder afterwards
  };
  const auto nothing = [](const fs::path&, const fs::path&) {};
  const auto both = [](const fs::path& root, const fs::path&) { fs::create_directories(root / "a/b"); };
  const auto link_first = [](const fs::path& root, const fs::path& outside) {
    fs::create_directory_symlink(outside, root / "a");
  };
  const auto link_last = [](const fs::path& root, const fs::path& outside) {
    fs::create_directory(root / "a");
    fs::create_directory_symlink(outside, root / "a/b");
  };
  const auto link_to_nothing = [](const fs::path& root, const fs::path& outside) {
    fs::create_directory_symlink(outside / "gone", root / "a");
  };
  const auto file_in_the_way = [](const fs::path& root, const fs::path&) { put(root / "a", "file"); };
  const std::vector<Case> cases = {
      {"nothing there, made", nothing, Walk::make, "held", true},
      {"nothing there, left", nothing, Walk::leave, "No such file or directory", false},
      {"nothing there, if present", nothing, Walk::if_present, "none", false},
      {"both there", both, Walk::leave, "held", true},
      {"both there, if present", both, Walk::if_present, "held", true},
      {"a link at the first folder", link_first, Walk::make, "LINK a", false},
      {"a link at the first folder, if present", link_first, Walk::if_present, "LINK a", false},
      {"a link at the last folder", link_last, Walk::leave, "LINK a/b", false},
      {"a link to nothing", link_to_nothing, Walk::make, "LINK a", false},
      {"a file in the way", file_in_the_way, Walk::make, "Not a directory", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path root = dir.path() / "root";
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(root);
    fs::create_directories(outside);
    c.plant(root, outside);
    auto held = HeldFolder::open(root);
    ASSERT_TRUE(held);
    std::string answer;
    fs::path held_path;
    if (c.walk == Walk::if_present) {
      auto folder = held->beneath_if_present("a/b");
      answer = !folder ? folder.error() : *folder ? "held" : "none";
      if (folder && *folder) held_path = (*folder)->path();
    } else {
      auto folder = held->beneath("a/b", c.walk == Walk::make ? MissingFolders::make : MissingFolders::leave);
      answer = folder ? "held" : folder.error();
      if (folder) held_path = folder->path();
    }
    if (c.answer.starts_with("LINK ")) {
      EXPECT_EQ(answer, (root / c.answer.substr(5)).string() + " is a symbolic link; refusing to follow it");
    } else {
      EXPECT_EQ(answer, c.answer);
    }
    if (answer == "held") {
      EXPECT_EQ(held_path, root / "a/b");
    }
    EXPECT_EQ(fs::is_directory(fs::symlink_status(root / "a/b")), c.made);
    EXPECT_TRUE(fs::is_empty(outside)) << "nothing is made through a link";
  }
}

// A folder of the program's own opened as itself: a link in its place (to
// a folder or to nothing) is refused by its path, and where there is no
// folder to open (none, a file) nothing opens and nothing fails; "/" and
// "." after its name change none of this. Its
// listing is bounded and starts afresh each time.
TEST(HeldFolder, AFolderOpenedUnfollowedIsItselfALinkIsRefusedAndAnythingElseIsNone) {
  TempDir root;
  const fs::path folder = root.path() / "folder";
  fs::create_directories(folder);
  for (const char* name : {"a", "b", "c"}) put(folder / name, "x");
  put(root.path() / "file", "a file where the folder belongs");
  fs::create_directory_symlink(folder, root.path() / "linked");
  fs::create_directory_symlink(root.path() / "missing", root.path() / "dangling");

  auto opened = HeldFolder::open_unfollowed(folder);
  ASSERT_TRUE(opened && *opened);
  EXPECT_EQ((*opened)->path(), folder);
  auto names = entry_names(**opened, 8);
  ASSERT_TRUE(names);
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(entry_names(**opened, 2)->size(), 2u);
  EXPECT_EQ(entry_names(**opened, 8)->size(), 3u) << "each listing starts afresh";
  for (const char* spelled : {"folder/", "folder/."}) {
    auto same = HeldFolder::open_unfollowed(root.path() / spelled);
    ASSERT_TRUE(same && *same) << spelled;
    EXPECT_EQ(entry_names(**same, 8)->size(), 3u) << spelled;
  }

  // A trailing "/" or "." would have the system follow the link.
  for (const char* name : {"linked", "dangling", "linked/", "linked/.", "dangling/"}) {
    auto refused = HeldFolder::open_unfollowed(root.path() / name);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error(), (root.path() / name).string() + " is a symbolic link; refusing to follow it");
  }
  for (const char* name : {"missing", "file"}) {
    auto none = HeldFolder::open_unfollowed(root.path() / name);
    ASSERT_TRUE(none) << name;
    EXPECT_FALSE(*none) << name;
  }
}

// A world's root opened through a link of the user's own (or root's) reaches
// the folder the link names, read from the folder the link lies in; another
// user's link is refused whatever it names, and where no folder is reached
// nothing opens and nothing fails.
TEST(HeldFolder, AFolderOpenedThroughItsOwnLinkIsTheLinkedFolderAndAnotherUsersLinkIsRefused) {
  TempDir root;
  const fs::path place = root.path() / "server";
  fs::create_directories(place);
  // Each folder holds one file that tells which it is.
  for (const char* marker : {"world/home-world", "disk/world/disk-world", "disk/other/other-world"}) {
    fs::create_directories((root.path() / marker).parent_path());
    put(root.path() / marker, "x");
  }
  put(root.path() / "file", "a file where the folder belongs");
  fs::create_directory_symlink(root.path() / "disk/world", place / "absolute");
  // Relative to the link's folder, not to the current one.
  fs::create_directory_symlink("../disk/world", place / "relative");
  fs::create_directory_symlink(place / "absolute", place / "chained");
  fs::create_directory_symlink(root.path() / "missing", place / "dangling");
  fs::create_symlink(root.path() / "file", place / "to-a-file");
  const bool can_give_links_away = ::geteuid() == 0;
  if (can_give_links_away) {
    fs::create_directory_symlink(root.path() / "disk/other", place / "foreign");
    ASSERT_EQ(::lchown((place / "foreign").c_str(), 65534, 65534), 0);
  }

  struct Case {
    fs::path folder;
    std::string answer;  // the held folder's one entry, "none", or "another user's link"
  };
  std::vector<Case> cases = {
      {root.path() / "world", "home-world"}, {root.path() / "world/.", "home-world"},
      {place / "absolute", "disk-world"},    {place / "absolute/", "disk-world"},
      {place / "absolute/.", "disk-world"},  {place / "relative", "disk-world"},
      {place / "chained", "disk-world"},     {place / "dangling", "none"},
      {place / "to-a-file", "none"},         {root.path() / "file", "none"},
      {root.path() / "missing", "none"},
  };
  if (can_give_links_away) {
    cases.push_back({place / "foreign", "another user's link"});
    cases.push_back({place / "foreign/.", "another user's link"});
  }
  for (const auto& c : cases) {
    auto opened = HeldFolder::open_through_own_link(c.folder);
    std::string answer = "another user's link";
    if (opened && !*opened) answer = "none";
    if (opened && *opened) {
      EXPECT_EQ((*opened)->path(), c.folder) << "the folder is named as the user named it";
      auto names = entry_names(**opened, 8);
      answer = names && names->size() == 1 ? names->front() : "unexpected entries";
    }
    EXPECT_EQ(answer, c.answer) << c.folder;
  }
  if (!can_give_links_away) std::printf("another user's link: not tried, links can be given away only by root\n");
}

// A bounded read of an entry follows a link at its name unless told to
// look at links as links; then the link is refused and its target unread.
TEST(HeldFolder, ABoundedReadRefusesALinkAtTheNameWhenAskedTo) {
  TempDir dir;
  put(dir.path() / "target.json", "{}");
  fs::create_symlink(dir.path() / "target.json", dir.path() / "linked.json");
  auto folder = HeldFolder::open(dir.path());
  ASSERT_TRUE(folder);

  auto followed = open_bounded_entry(*folder, "linked.json", 64);
  ASSERT_TRUE(followed) << followed.error().cause;
  EXPECT_EQ(followed->read_rest().value_or("unread"), "{}");
  auto refused = open_bounded_entry(*folder, "linked.json", 64, Links::as_links);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().fault, BoundedReadFault::cannot_open);
  EXPECT_EQ(refused.error().system_error, ELOOP);
  EXPECT_EQ(refused.error().path, dir.path() / "linked.json");
  EXPECT_TRUE(open_bounded_entry(*folder, "target.json", 64, Links::as_links));
}

// Names of entries are plain names: one that would take a step through
// another folder (where a link may wait) is refused before anything is
// made or opened.
TEST(HeldFolder, EntriesArePlainNames) {
  TempDir dir;
  fs::create_directories(dir.path() / "sub");
  auto folder = HeldFolder::open(dir.path());
  ASSERT_TRUE(folder);
  for (const char* name : {"", ".", "..", "sub/new", "/new", "../new"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(is_entry_name(name));
    EXPECT_EQ(create_exclusive(*folder, name).error(), EINVAL);
    EXPECT_EQ(remove_entry(*folder, name).error(), EINVAL);
    EXPECT_EQ(rename_entry(*folder, name, *folder, "other").error(), EINVAL);
    auto written = replace_via_temporary(*folder, name, "x", "x.tmp");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().cause, "Invalid argument");
  }
  EXPECT_TRUE(is_entry_name("r.0.0.mca"));
  EXPECT_TRUE(fs::is_empty(dir.path() / "sub"));
  EXPECT_FALSE(fs::exists(dir.path() / "other"));
}

// A folder exchanged again and again with a link to a folder elsewhere (a
// second party renaming as fast as it can) while every way of writing works
// in it. A walk that meets the link refuses it by its path; a walk that
// holds the folder puts every write into that folder, whatever its name is
// by then; the folder the link points at gets nothing.
TEST(HeldFolder, WritesStayInTheCheckedFolderWhileItIsExchanged) {
  TempDir dir;
  const fs::path root = dir.path() / "root";
  const fs::path checked = root / "a" / "b";
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(checked);
  fs::create_directories(outside);
  for (const char* name : {"lasting.json", "passing.json", "temporary.json", "r.0.0.mca", "copied.bin"}) {
    put(outside / name, "the user's own file");
  }
  put(dir.path() / "source.bin", "copied bytes");
  const auto before = files_below(outside);
  auto source = HeldFolder::open(dir.path());
  ASSERT_TRUE(source);

  using Write = std::function<DurableResult<>(const HeldFolder&, const std::string& call)>;
  const std::vector<std::pair<const char*, Write>> writes = {
      {"lasting backup",
       [](const HeldFolder& f, const std::string& call) -> DurableResult<> {
         auto written = replace_with_lasting_backup(f, "lasting.json", call, DurableSiblings::beside("lasting.json"));
         if (!written) return std::unexpected(written.error());
         return {};
       }},
      {"passing backup",
       [](const HeldFolder& f, const std::string& call) {
         return replace_through_passing_backup(f, "passing.json", call, DurableSiblings::beside("passing.json"));
       }},
      {"temporary",
       [](const HeldFolder& f, const std::string& call) {
         return replace_via_temporary(f, "temporary.json", call, "temporary.json.tmp");
       }},
      {"candidate swap",
       [](const HeldFolder& f, const std::string& call) {
         return swap_through_candidate(f, "r.0.0.mca", call, DurableSiblings::beside("r.0.0.mca"));
       }},
      {"new file", [](const HeldFolder& f, const std::string& call) { return write_new_file(f, "new-" + call, call); }},
      {"copy",
       [&](const HeldFolder& f, const std::string& call) {
         return copy_to_new_file(*source, "source.bin", f, "copy-" + call, kCopyCap);
       }},
      {"replace with copy",
       [&](const HeldFolder& f, const std::string&) {
         return replace_with_copy(f, "copied.bin", *source, "source.bin", "copied.bin.tmp", kCopyCap);
       }},
      {"rename and remove",
       [](const HeldFolder& f, const std::string& call) -> DurableResult<> {
         if (auto made = write_new_file(f, "moving", call); !made) return made;
         if (auto moved = rename_entry(f, "moving", f, "moved-" + call); !moved) {
           return std::unexpected(DurableError{DurableStep::replace, "rename"});
         }
         if (auto removed = remove_entry(f, "moved-" + call); !removed) {
           return std::unexpected(DurableError{DurableStep::remove_backup, "remove"});
         }
         return sync_folder(f);
       }},
  };

  int held = 0;
  std::string last;
  std::uint64_t exchanges = 0;
  {
    vrl::testing::FolderSwapper swapper(checked, root / "a" / "b-elsewhere", outside);
    for (int walk = 0; walk < kWalks; ++walk) {
      auto folder = hold_folder_beneath(root, "a/b", MissingFolders::make);
      if (!folder) {
        EXPECT_EQ(folder.error(), checked.string() + " is a symbolic link; refusing to follow it");
        continue;
      }
      ++held;
      last = "call " + std::to_string(walk);
      for (const auto& [what, write] : writes) {
        auto written = write(*folder, last);
        EXPECT_TRUE(written) << what << ": " << written.error().cause;
      }
    }
    exchanges = swapper.exchanges();
  }
  EXPECT_EQ(files_below(outside), before);
  std::printf("%d walks, %d held the folder, %llu exchanges\n", kWalks, held,
              static_cast<unsigned long long>(exchanges));
  // Back under its name, the checked folder holds the last write of each way.
  if (held == 0) return;
  const std::map<std::string, std::string> last_writes = {
      {"lasting.json", last}, {"passing.json", last},           {"temporary.json", last},       {"r.0.0.mca", last},
      {"new-" + last, last},  {"copy-" + last, "copied bytes"}, {"copied.bin", "copied bytes"},
  };
  for (const auto& [name, bytes] : last_writes) EXPECT_EQ(read_file(checked / name), bytes) << name;
  EXPECT_FALSE(fs::exists(checked / "moving"));
}

}  // namespace
}  // namespace vrl::shell

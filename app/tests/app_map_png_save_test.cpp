// The map PNG save: names, refusals and the Downloads folder, directly and
// through the command bridge.
#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/invoke_handler.h"
#include "app/map_png_save.h"
#include "app/map_png_save_points.h"
#include "app/tests/rejection.h"
#include "platform/test_support/hang_guard.h"
#include "platform/test_support/test_support.h"
#include "platform/test_support/lock_waits.h"

namespace vrl::app {
namespace {

namespace fs = std::filesystem;
using vrl::testing::ScopedEnv;
using vrl::testing::TempDir;

std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

// A PNG signature and a few bytes: the save checks the signature only.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR-and-more!";

std::string file_text(const fs::path& path) { return vrl::testing::read_file(path); }

TEST(MapPngSave, NamesTheFileAfterTheWantedNameInTheDownloadsFolder) {
  struct Case {
    std::string wanted;
    std::string written;
  } cases[] = {
      {"Map Export.PNG", "Map-Export.png"},
      {".png", "vrl-map.png"},
      {"   ", "vrl-map.png"},
      {"", "vrl-map.png"},
      {"a..png", "a.png"},
      {"C:\\temp\\x.png", "x.png"},
      {"/etc/../passwd.png", "passwd.png"},
      {"folder/..", "vrl-map.png"},
      {"été.png", "-t-.png"},
      {"veyra-vrl-map-minecraft_overworld-seed-0.png", "veyra-vrl-map-minecraft_overworld-seed-0.png"},
  };
  for (const auto& c : cases) {
    TempDir downloads;
    auto saved = save_map_png(downloads.path(), c.wanted, base64(kPng));
    ASSERT_TRUE(saved) << c.wanted << ": " << saved.error();
    EXPECT_EQ(*saved, downloads.path() / c.written) << c.wanted;
    EXPECT_EQ(file_text(*saved), kPng);
  }
}

TEST(MapPngSave, NeverReplacesAFileAndCountsUpToAFreeName) {
  TempDir downloads;
  std::ofstream(downloads.path() / "vrl-map.png") << "first";
  std::ofstream(downloads.path() / "vrl-map-2.png") << "second";
  auto saved = save_map_png(downloads.path(), ".png", base64(kPng));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, downloads.path() / "vrl-map-3.png");
  EXPECT_EQ(file_text(downloads.path() / "vrl-map.png"), "first");
  EXPECT_EQ(file_text(downloads.path() / "vrl-map-2.png"), "second");
}

// A name that something else holds between a free-name test and the write
// (here a link to a file that does not exist yet) is taken: the image is
// never written through it.
TEST(MapPngSave, ALinkOfTheNameIsTakenNotWrittenThrough) {
  TempDir downloads;
  TempDir elsewhere;
  const fs::path victim = elsewhere.path() / "victim";
  fs::create_symlink(victim, downloads.path() / "vrl-map.png");
  auto saved = save_map_png(downloads.path(), "vrl-map.png", base64(kPng));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, downloads.path() / "vrl-map-2.png");
  EXPECT_FALSE(fs::exists(victim));
}

TEST(MapPngSave, RefusesWhatIsNotAPaddedBase64Png) {
  struct Case {
    std::string base64;
    std::string message;  // a prefix where the cause is the decoder's
    bool prefix;
  } cases[] = {
      {base64("\xFF\xD8\xFF\xE0JFIF-jpeg-bytes"), "PNG export did not contain a valid PNG signature.", false},
      {base64("\x89PNG"), "PNG export did not contain a valid PNG signature.", false},
      {"data:image/png;base64," + base64(kPng), "decode PNG export: ", true},
      // Unpadded: 22 bytes give 30 characters and two "=" of padding.
      {base64(kPng).substr(0, base64(kPng).find('=')), "decode PNG export: ", true},
      {" " + base64(kPng), "decode PNG export: ", true},
      {base64(kPng) + "\n", "decode PNG export: ", true},
  };
  for (const auto& c : cases) {
    TempDir downloads;
    auto saved = save_map_png(downloads.path() / "Downloads", "x.png", c.base64);
    ASSERT_FALSE(saved) << c.base64;
    if (c.prefix) {
      EXPECT_TRUE(saved.error().starts_with(c.message)) << saved.error();
      EXPECT_GT(saved.error().size(), c.message.size()) << "the decoder's message follows";
    } else {
      EXPECT_EQ(saved.error(), c.message);
    }
    // Nothing is created before the bytes proved to be a PNG.
    EXPECT_FALSE(fs::exists(downloads.path() / "Downloads"));
  }
}

// An image of several decode blocks (3 MiB of bytes each), its bytes
// varying so a part written twice or out of order shows.
std::string image_of_blocks() {
  std::string image = kPng;
  image.resize(10u << 20);
  for (std::size_t i = kPng.size(); i < image.size(); ++i) image[i] = static_cast<char>(i * 131 % 251);
  return image;
}

// Every entry of the folder, hidden ones too, with what it holds in words.
std::map<std::string, std::string> entries_of(const fs::path& folder, const std::string& image) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string text = file_text(entry.path());
    std::string held = text;
    if (text == image) {
      held = "the image";
    } else if (text.size() < image.size() && image.starts_with(text)) {
      held = "a cut image";
    }
    entries[entry.path().filename().string()] = held;
  }
  return entries;
}

// A large image is decoded while it is written: a part past the first block
// that does not decode leaves no file behind.
TEST(MapPngSave, ALargeImageIsWrittenWholeOrNotAtAll) {
  std::string big = kPng;
  big.resize(7u << 20, 'x');
  const std::string text = base64(big);
  TempDir downloads;
  auto saved = save_map_png(downloads.path(), "big.png", text);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(file_text(*saved), big);

  std::string broken = text;
  broken[broken.size() - 10] = '*';
  auto refused = save_map_png(downloads.path(), "broken.png", broken);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "decode PNG export: invalid base64 at character " + std::to_string(broken.size() - 10));
  EXPECT_FALSE(fs::exists(downloads.path() / "broken.png"));

  // Padding ends the whole text, not the block the decoder happens to stop at.
  std::string padded_inside = text;
  const std::size_t block_end = std::size_t{4} << 20;
  padded_inside.replace(block_end - 2, 2, "==");
  auto unpadded = save_map_png(downloads.path(), "padded.png", padded_inside);
  ASSERT_FALSE(unpadded);
  EXPECT_EQ(unpadded.error(), "decode PNG export: invalid base64 at character " + std::to_string(block_end - 2));
  EXPECT_FALSE(fs::exists(downloads.path() / "padded.png"));
  EXPECT_EQ(entries_of(downloads.path(), big), (std::map<std::string, std::string>{{"big.png", "the image"}}))
      << "the refused saves' temporaries are gone";
}

// A save killed for real inside its write (in a child process, at a point it
// reaches) leaves no image under a name the user sees, and the next save
// clears what it left and writes the whole image under the first name. A
// file that takes the name while the image is written keeps it.
TEST(MapPngSave, AStoppedSaveLeavesNoCutImageAndTheNextSaveClearsItsTemporary) {
  enum class Disturbance { kill, take_the_name };
  struct Case {
    std::string_view what;
    MapPngSavePoint point;
    Disturbance disturbance;
    std::map<std::string, std::string> after_disturbed;
    std::map<std::string, std::string> after_next_save;
  } cases[] = {
      {"killed after the first block written",
       MapPngSavePoint::block_written,
       Disturbance::kill,
       {{".veyra-vrl-map.png.part", "a cut image"}},
       {{"big.png", "the image"}}},
      {"killed with the image whole, not yet named",
       MapPngSavePoint::image_written,
       Disturbance::kill,
       {{".veyra-vrl-map.png.part", "the image"}},
       {{"big.png", "the image"}}},
      {"the name taken while the image was written",
       MapPngSavePoint::image_written,
       Disturbance::take_the_name,
       {{"big.png", "planted"}, {"big-2.png", "the image"}},
       {{"big.png", "planted"}, {"big-2.png", "the image"}, {"big-3.png", "the image"}}},
  };
  const std::string image = image_of_blocks();
  const std::string text = base64(image);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir home;
    const fs::path downloads = home.path() / "Downloads";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      bool done = false;
      map_png_save_hook() = [&](MapPngSavePoint reached) {
        if (reached != c.point || done) return;
        done = true;
        if (c.disturbance == Disturbance::kill) ::raise(SIGKILL);
        std::ofstream(downloads / "big.png") << "planted";
      };
      ::_exit(save_map_png(downloads, "big.png", text) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (c.disturbance == Disturbance::kill) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(entries_of(downloads, image), c.after_disturbed);

    auto next = save_map_png(downloads, "big.png", text);
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(entries_of(downloads, image), c.after_next_save);
  }
}

// Where the file system offers no rename that keeps a taken name, a hard
// link takes the free name; where it has no links either, the image is
// written again into a file made new under it. Never replacing a file that
// holds a name, and the image whole under its name when the save answers;
// the temporary goes.
TEST(MapPngSave, WithoutAKeepingRenameOrLinksTheImageStillTakesTheFreeName) {
  struct Case {
    const char* what;
    MapPngNamingRefusals refusals;
  };
  const Case cases[] = {
      {"no keeping rename", {EINVAL, 0}},
      {"no keeping rename, no links", {EINVAL, EPERM}},
      {"an old kernel, links not supported", {ENOSYS, EOPNOTSUPP}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct Refused {
      explicit Refused(MapPngNamingRefusals refusals) { map_png_naming_refusals() = refusals; }
      ~Refused() { map_png_naming_refusals() = {}; }
    } refused(c.refusals);
    TempDir downloads;
    std::ofstream(downloads.path() / "x.png") << "first";
    const std::string image = image_of_blocks();
    auto saved = save_map_png(downloads.path(), "x.png", base64(image));
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, downloads.path() / "x-2.png");
    EXPECT_EQ(entries_of(downloads.path(), image),
              (std::map<std::string, std::string>{{"x.png", "first"}, {"x-2.png", "the image"}}));
  }
}

// A name the system refuses fails the save with that name's path and the
// system's cause, and the image written for it does not stay behind under
// its hidden name.
TEST(MapPngSave, ANameThatCannotBeMadeFailsWithItsPathAndLeavesNothing) {
  TempDir downloads;
  const std::string stem(300, 'n');
  auto refused = save_map_png(downloads.path(), stem, base64(kPng));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "write PNG export " + (downloads.path() / (stem + ".png")).string() + ": " +
                                 std::make_error_code(std::errc::filename_too_long).message());
  EXPECT_TRUE(fs::is_empty(downloads.path()));
}

// A save never waits for another: a second save made while the first is
// writing goes ahead and takes the first free name, and leaves the first
// one's temporary, which that save is still writing, where it is; both
// images arrive whole.
TEST(MapPngSave, ASaveGoesAheadBesideAnotherStillWritingAndLeavesItsTemporary) {
  TempDir downloads;
  std::latch first_writing{1};
  std::latch let_first_go{1};
  Result<fs::path> first_saved = fail("not run");
  std::thread first([&] {
    bool told = false;
    map_png_save_hook() = [&](MapPngSavePoint reached) {
      if (reached != MapPngSavePoint::block_written || told) return;
      told = true;
      first_writing.count_down();
      let_first_go.wait();
    };
    first_saved = save_map_png(downloads.path(), "x.png", base64(kPng));
  });
  EXPECT_TRUE(vrl::testing::wait_until("the first save to write", [&] { return first_writing.try_wait(); }));

  Result<fs::path> second_saved = fail("not run");
  std::map<std::string, std::string> while_first_writes;
  EXPECT_TRUE(vrl::testing::ends_without_waiting_on_a_lock(
      [&] {
        second_saved = save_map_png(downloads.path(), "x.png", base64(kPng));
        while_first_writes = entries_of(downloads.path(), kPng);
      },
      [&] { let_first_go.count_down(); }));
  first.join();

  ASSERT_TRUE(second_saved) << second_saved.error();
  EXPECT_EQ(*second_saved, downloads.path() / "x.png");
  EXPECT_EQ(while_first_writes,
            (std::map<std::string, std::string>{{".veyra-vrl-map.png.part", "the image"}, {"x.png", "the image"}}));
  ASSERT_TRUE(first_saved) << first_saved.error();
  EXPECT_EQ(*first_saved, downloads.path() / "x-2.png");
  EXPECT_EQ(entries_of(downloads.path(), kPng),
            (std::map<std::string, std::string>{{"x.png", "the image"}, {"x-2.png", "the image"}}));
}

// Saves at the same moments into one folder (two programs, each on its own
// settings folder, or two of one program's tabs) all succeed, each under a
// name of its own, each image whole, nothing left beside them.
TEST(MapPngSave, SavesAtOnceAllSucceedUnderNamesOfTheirOwn) {
  constexpr int kSavers = 4;
  constexpr int kSavesEach = 15;
  TempDir downloads;
  const std::string text = base64(kPng);
  std::vector<std::vector<Result<fs::path>>> saved(kSavers);
  std::vector<std::thread> savers;
  std::latch start{kSavers};
  for (int i = 0; i < kSavers; ++i) {
    savers.emplace_back([&, i] {
      start.arrive_and_wait();
      for (int n = 0; n < kSavesEach; ++n) saved[i].push_back(save_map_png(downloads.path(), "x.png", text));
    });
  }
  for (auto& saver : savers) saver.join();
  std::set<fs::path> names;
  for (const auto& results : saved) {
    for (const auto& result : results) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_TRUE(names.insert(*result).second) << *result << " was answered twice";
    }
  }
  const auto entries = entries_of(downloads.path(), kPng);
  EXPECT_EQ(entries.size(), std::size_t{kSavers * kSavesEach});
  for (const auto& [name, held] : entries) {
    EXPECT_TRUE(names.contains(downloads.path() / name)) << name;
    EXPECT_EQ(held, "the image") << name;
  }
}

// A lock on Downloads holds no save: one another program holds (another
// open description of the folder, as another account that may only read it
// can hold), nor this program's own settings lock where Downloads is the
// settings folder.
TEST(MapPngSave, ALockOnDownloadsHoldsNoSave) {
  for (const auto holder : vrl::testing::kFolderLockHolders) {
    SCOPED_TRACE(vrl::testing::name_of(holder));
    TempDir downloads;
    vrl::testing::HeldFolderLock lock(downloads.path(), holder);
    ASSERT_TRUE(lock.held());
    Result<fs::path> saved = fail("not run");
    EXPECT_TRUE(vrl::testing::ends_without_waiting_on_a_lock(
        [&] { saved = save_map_png(downloads.path(), "x.png", base64(kPng)); }, [&] { lock.let_go(); }));
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(file_text(*saved), kPng);
  }
}

TEST(MapPngSave, CreatesTheDownloadsFolderWithItsParents) {
  TempDir home;
  const fs::path downloads = home.path() / "a" / "b" / "Downloads";
  auto saved = save_map_png(downloads, "x.png", base64(kPng));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, downloads / "x.png");

  // A file where the folder should be: the system's cause after the fixed text.
  std::ofstream(home.path() / "file") << "x";
  auto refused = save_map_png(home.path() / "file" / "Downloads", "x.png", base64(kPng));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("create Downloads directory: ")) << refused.error();
}

struct Bridge {
  shell::BlockingPool blocking{2};
  AppHandle app{blocking, {}};
  ManagedState state{*wg::spawn_sampler_threads(1)};

  shell::BridgeReply call(const json::Json& args) {
    return invoke_handler(command_table(), app, state, "save_map_png", json::dump_compact(args));
  }
};

TEST(MapPngSaveCommand, WritesIntoTheHomesDownloadsAndAnswersThePath) {
  TempDir home;
  ScopedEnv set_home("HOME", home.path().string());
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  Bridge bridge;
  for (json::Json scale : {json::Json(2), json::Json(nullptr)}) {
    auto reply = bridge.call({{"fileName", "Map Export.PNG"}, {"pngBase64", base64(kPng)}, {"exportScale", scale}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    auto answer = json::parse(reply.body);
    ASSERT_TRUE(answer && answer->is_object() && answer->size() == 1) << reply.body;
  }
  EXPECT_EQ(file_text(home.path() / "Downloads" / "Map-Export.png"), kPng);
  EXPECT_EQ(file_text(home.path() / "Downloads" / "Map-Export-2.png"), kPng);
  auto last = json::parse(bridge.call({{"fileName", "x"}, {"pngBase64", base64(kPng)}}).body);
  EXPECT_EQ((*last)["path"], (home.path() / "Downloads" / "x.png").string());
}

// An image past the size the parser is skipped for arrives whole, and its
// key given twice is still refused.
TEST(MapPngSaveCommand, ALongImageArrivesWholeAndItsKeyMayNotRepeat) {
  TempDir home;
  ScopedEnv set_home("HOME", home.path().string());
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  Bridge bridge;
  std::string big = kPng;
  big.resize(3u << 20, 'y');
  const std::string member = R"("pngBase64":")" + base64(big) + '"';
  auto reply = invoke_handler(command_table(), bridge.app, bridge.state, "save_map_png",
                              R"({"fileName":"long.png",)" + member + R"(,"exportScale":2})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(file_text(home.path() / "Downloads" / "long.png"), big);

  auto repeated = invoke_handler(command_table(), bridge.app, bridge.state, "save_map_png",
                                 R"({"fileName":"again.png",)" + member + "," + member + "}");
  EXPECT_EQ(repeated.status, 400);
  EXPECT_EQ(repeated.body, "Command arguments are not valid JSON: duplicate key 'pngBase64'");
  EXPECT_FALSE(fs::exists(home.path() / "Downloads" / "again.png"));
}

TEST(MapPngSaveCommand, RefusesBadArgumentsBeforeAnyWork) {
  TempDir home;
  ScopedEnv set_home("HOME", home.path().string());
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  Bridge bridge;
  const json::Json cases[] = {
      {{"fileName", "x.png"}},
      {{"pngBase64", base64(kPng)}},
      {{"fileName", "x.png"}, {"pngBase64", base64(kPng)}, {"exportScale", 1.5}},
      {{"fileName", "x.png"}, {"pngBase64", base64(kPng)}, {"exportScale", -1}},
      {{"fileName", 3}, {"pngBase64", base64(kPng)}},
  };
  for (const auto& args : cases) {
    auto reply = bridge.call(args);
    EXPECT_EQ(reply.status, 422) << args.dump();
    auto refusal = testing::rejection_of(reply.body);
    EXPECT_TRUE(refusal.message.starts_with("invalid args `")) << refusal.message;
    EXPECT_NE(refusal.message.find("for command `save_map_png`"), std::string::npos) << refusal.message;
  }
  EXPECT_FALSE(fs::exists(home.path() / "Downloads"));
}

}  // namespace
}  // namespace vrl::app

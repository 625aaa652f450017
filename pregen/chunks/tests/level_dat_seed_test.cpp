/*
 * Tests how the world seed is read out of level.dat and how a world folder is identified by that
 * file. A small writer produces NBT bytes, which are passed to level_dat_seed_of plain, gzipped,
 * cut short, inflated far beyond the limit or nested too deep. The remaining tests write or locate
 * a level.dat on disk and check that the fingerprint covers the stored bytes and that an
 * unreadable seed does not stop the inspection.
 */
#include "pregen/chunks/level_dat_seed.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "contract/command_types_json.h"
#include "platform/digest.h"
#include "platform/test_support/test_support.h"
#include "pregen/chunks/world_root_inspection.h"
#include "pregen/documents/tests/managed_world_fixture.h"

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;

// A small NBT writer: big-endian numbers, named tags.
struct Nbt {
  std::string bytes;

  // Emits the low `size` bytes of the value, highest first: number(258, 2) gives 01 02. Callers
  // cast negative numbers to unsigned, which keeps the two's complement, so a long of -1 becomes
  // eight FF bytes.
  Nbt& number(std::uint64_t value, int size) {
    for (int i = size - 1; i >= 0; --i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return *this;
  }
  // A tag name and a string value have the same form, a 2-byte length and then the text, which is
  // why string_tag calls this twice. The text must stay below 65536 bytes to fit the length.
  Nbt& name(const std::string& text) {
    number(text.size(), 2);
    bytes += text;
    return *this;
  }
  // Each open() needs its own close(), which writes the single zero byte that ends a compound.
  Nbt& open(const std::string& tag_name) { return number(10, 1).name(tag_name); }
  Nbt& close() { return number(0, 1); }
  Nbt& long_tag(const std::string& tag_name, std::int64_t value) {
    return number(4, 1).name(tag_name).number(static_cast<std::uint64_t>(value), 8);
  }
  Nbt& int_tag(const std::string& tag_name, std::int32_t value) {
    return number(3, 1).name(tag_name).number(static_cast<std::uint32_t>(value), 4);
  }
  Nbt& string_tag(const std::string& tag_name, const std::string& value) {
    return number(8, 1).name(tag_name).name(value);
  }
  // Writes the head alone; the caller appends the elements, which have neither type byte nor name.
  // A compound element is therefore just its tags followed by close().
  Nbt& list_head(const std::string& tag_name, int element_type, std::int32_t count) {
    return number(9, 1).name(tag_name).number(element_type, 1).number(static_cast<std::uint32_t>(count), 4);
  }
};

std::string gzip(const std::string& data) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  EXPECT_EQ(deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives room for the worst case, so a single call with Z_FINISH can complete the
  // stream; the string is cut to the real length afterwards.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// `start`, then `mebibytes` MiB of zeros, compressed piece by piece.
std::string gzip_bomb(const std::string& start, int mebibytes) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
  const std::string zeros(1u << 20, '\0');
  std::string out;
  char buffer[1 << 16];
  auto feed = [&](const std::string& piece, int flush) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    stream.avail_in = static_cast<uInt>(piece.size());
    // A full output buffer may mean that more is waiting, so deflate is called again until it
    // leaves space unused.
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      deflate(&stream, flush);
      out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
  };
  feed(start, Z_NO_FLUSH);
  // The last piece carries Z_FINISH, which writes the end of the stream, so `mebibytes` must be at
  // least 1. One block of zeros is fed again and again, and the full data is not held in memory.
  for (int i = 0; i < mebibytes; ++i) feed(zeros, i + 1 == mebibytes ? Z_FINISH : Z_NO_FLUSH);
  deflateEnd(&stream);
  return out;
}

// The callback fills the "Data" compound and must close whatever it opens itself, since the two
// closes here belong to "Data" and the unnamed root.
std::string level(const std::function<void(Nbt&)>& data) {
  Nbt nbt;
  nbt.open("").int_tag("Version", 1).open("Data");
  data(nbt);
  nbt.close().close();
  return nbt.bytes;
}

// An empty `failure` expects success. Together with an empty `seed` it describes a file that reads
// well but holds no seed, which is not an error.
struct Case {
  const char* what;
  std::string stored;
  std::optional<std::int64_t> seed;
  std::string failure;
};

TEST(LevelDatSeed, Cases) {
  const std::string current =
      level([](Nbt& n) { n.long_tag("RandomSeed", 5).open("WorldGenSettings").long_tag("seed", -1).close(); });
  const std::string list_of_nothing = level([](Nbt& n) { n.list_head("Empty", 0, 0).long_tag("RandomSeed", 7); });
  std::string truncated = gzip(current);
  truncated.resize(truncated.size() / 2);
  // A seed counts as RandomSeed directly in Data or as seed in the compound Data/WorldGenSettings;
  // the same name elsewhere is passed over, even in a list called WorldGenSettings. With count -3
  // no element is read, so the unknown element type 99 does no harm. The bytes of "not a compound"
  // need an explicit length because they contain zeros.
  const Case cases[] = {
      {"gzip, WorldGenSettings beats RandomSeed", gzip(current), -1, ""},
      {"uncompressed", current, -1, ""},
      {"only RandomSeed", gzip(level([](Nbt& n) { n.long_tag("RandomSeed", 123); })), 123, ""},
      {"seed directly in Data", level([](Nbt& n) { n.long_tag("seed", 9); }), std::nullopt, ""},
      {"seed in another compound", level([](Nbt& n) { n.open("Other").long_tag("seed", 9).close(); }), std::nullopt,
       ""},
      {"seed in a compound inside a list named WorldGenSettings",
       level([](Nbt& n) { n.list_head("WorldGenSettings", 10, 1).long_tag("seed", 9).close(); }), std::nullopt, ""},
      {"a later match replaces an earlier one",
       level([](Nbt& n) { n.long_tag("RandomSeed", 1).long_tag("RandomSeed", 2); }), 2, ""},
      {"list of type 0 and count 0", list_of_nothing, 7, ""},
      {"negative count reads as 0", level([](Nbt& n) { n.list_head("L", 99, -3).long_tag("RandomSeed", 8); }), 8, ""},
      {"list of type 0 with one element", level([](Nbt& n) { n.list_head("L", 0, 1); }), std::nullopt,
       "unsupported NBT tag in level.dat: 0"},
      {"tag type 13", level([](Nbt& n) { n.number(13, 1).name("x"); }), std::nullopt,
       "unsupported NBT tag in level.dat: 13"},
      {"truncated gzip", truncated, std::nullopt, "could not decompress level.dat: unexpected end of data"},
      {"truncated NBT", current.substr(0, current.size() - 1), std::nullopt, "level.dat NBT data ended unexpectedly"},
      {"empty", "", std::nullopt, "level.dat NBT data ended unexpectedly"},
      {"not a compound", std::string("\x08\x00\x00", 3), std::nullopt, "level.dat does not start with an NBT compound"},
      {"string skipped", level([](Nbt& n) { n.string_tag("LevelName", "seed").long_tag("RandomSeed", 4); }), 4, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto seed = level_dat_seed_of(c.stored);
    if (c.failure.empty()) {
      ASSERT_TRUE(seed) << seed.error();
      // The result has two layers: the outer one tells whether the file could be read, the inner
      // optional whether a seed was found.
      EXPECT_EQ(*seed, c.seed);
    } else {
      ASSERT_FALSE(seed);
      EXPECT_EQ(seed.error(), c.failure);
    }
  }
}

TEST(LevelDatSeed, InflationAndNestingAreBounded) {
  // A valid start, then 100 MiB of zeros: the bomb stops at 64 MiB.
  EXPECT_EQ(level_dat_seed_of(gzip_bomb(level([](Nbt& n) { n.long_tag("RandomSeed", 3); }), 100)).error(),
            "could not decompress level.dat: inflated data exceeds 67108864 bytes");

  // 100,000 lists each holding one list.
  Nbt deep;
  deep.open("").list_head("L", 9, 1);
  // Each round adds the payload of one list, an element type of 9 and a count of 1, so the depth
  // grows by one per 5 bytes. The data ends without closing anything, so the nesting message also
  // shows that the walk stopped before the end.
  for (int i = 0; i < 100'000; ++i) deep.number(9, 1).number(1, 4);
  EXPECT_EQ(level_dat_seed_of(deep.bytes).error(), "level.dat NBT nesting exceeds 512 levels");
  // Within the bound the walk goes on.
  Nbt shallow;
  shallow.open("").open("Data").long_tag("RandomSeed", 6);
  // Together with the root and "Data" this makes 502 levels, below the limit of 512.
  for (int i = 0; i < 500; ++i) shallow.open("c");
  for (int i = 0; i < 500; ++i) shallow.close();
  shallow.close().close();
  EXPECT_EQ(*level_dat_seed_of(shallow.bytes), 6);
}

TEST(WorldRootInspection, FingerprintOfTheStoredBytesAndANullSeedOnFailure) {
  vrl::testing::TempDir dir;
  // Twenty bytes hold the 10-byte gzip header and only a part of the compressed data, so inflating
  // must fail.
  const std::string truncated = gzip(level([](Nbt& n) { n.long_tag("RandomSeed", 1); })).substr(0, 20);
  testing::write_file(dir.path() / "level.dat", truncated);
  auto identity = inspect_managed_world_root(dir.path());
  ASSERT_TRUE(identity) << identity.error();
  // The hash is taken over the file as stored, still compressed, so it exists even when the
  // contents cannot be inflated. Only the seed becomes null; a missing file, below, fails the
  // whole inspection.
  EXPECT_EQ(identity->fingerprint, digest::sha256_hex(truncated));
  EXPECT_EQ(identity->seed, std::nullopt);
  EXPECT_EQ(json::dump_compact(contract::record_json(*identity)),
            R"({"fingerprint":")" + digest::sha256_hex(truncated) + R"(","seed":null})");

  auto missing = inspect_managed_world_root(dir.path() / "none");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("could not hash " + (dir.path() / "none" / "level.dat").string() + ": "));
}

TEST(WorldRootInspection, RealWorld) {
  const fs::path world = vrl::testing::realdata_dir() / "worlds" / "gomc-1_18_1-world";
  auto identity = inspect_managed_world_root(world);
  ASSERT_TRUE(identity) << identity.error();
  EXPECT_EQ(identity->fingerprint, digest::sha256_hex(vrl::testing::read_file(world / "level.dat")));
  // The identity carries the seed as text. This value is above 2^53, so a reader that keeps JSON
  // numbers as doubles could not hold it exactly.
  EXPECT_EQ(identity->seed, "8611159317257361621");
}

}  // namespace
}  // namespace vrl::pregen

/*
 * Finds the world seed in the bytes of a level.dat, gzipped or plain. Gzipped input is first
 * inflated under a size cap, then a walker goes through the NBT tree once, skipping payloads and
 * tracking the names of the enclosing tags. It notes a seed at either of two known paths, and the
 * choice between them is made after the walk. The whole root compound is walked, so damage after a
 * seed still fails the read.
 */
#include "pregen/chunks/level_dat_seed.h"

#include <zlib.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "platform/bounded_read.h"

namespace vrl::pregen {

namespace {

constexpr char kEnded[] = "level.dat NBT data ended unexpectedly";

enum : std::uint8_t {
  kEnd = 0,
  kByte = 1,
  kShort = 2,
  kInt = 3,
  kLong = 4,
  kFloat = 5,
  kDouble = 6,
  kByteArray = 7,
  kString = 8,
  kList = 9,
  kCompound = 10,
  kIntArray = 11,
  kLongArray = 12,
};

Result<std::string> gunzip(std::string_view stored) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
  // format.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return fail("could not decompress level.dat: zlib init failed");
  std::string out;
  // zlib declares next_in without const here, but inflate does not write to its input.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
  stream.avail_in = static_cast<uInt>(stored.size());
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    // One byte more than the cap is room enough to see that it is exceeded.
    const std::size_t at = out.size();
    // The size is at most the cap when a round starts, so there is room for at least one byte and
    // inflate is not stalled by a full buffer.
    const std::size_t room = std::min<std::size_t>(1u << 16, kMaxLevelDatBytes + 1 - at);
    out.resize(at + room);
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + at);
    stream.avail_out = static_cast<uInt>(room);
    status = inflate(&stream, Z_NO_FLUSH);
    // Trims to what was produced: at 65536 with 65536 of room and 60000 left over, the size
    // becomes 71072.
    out.resize(at + room - stream.avail_out);
    if (out.size() > kMaxLevelDatBytes) {
      inflateEnd(&stream);
      return fail("could not decompress level.dat: inflated data exceeds " + std::to_string(kMaxLevelDatBytes) +
                  " bytes");
    }
    if (status == Z_STREAM_END) break;
    if (status != Z_OK) {
      // Output room was available, so Z_BUF_ERROR means the input ran out before the stream's end.
      const std::string cause = status == Z_BUF_ERROR ? "unexpected end of data"
                                : stream.msg          ? stream.msg
                                                      : "corrupt data";
      inflateEnd(&stream);
      return fail("could not decompress level.dat: " + cause);
    }
  }
  inflateEnd(&stream);
  return out;
}

// Both are kept because the tags may come in either order in the file.
struct Seeds {
  std::optional<std::int64_t> current;
  std::optional<std::int64_t> older;
};

// A recursive reader over borrowed bytes, which must outlive it because path_ holds views into
// them. at_ does not pass data_.size(), so the subtractions in the bounds checks cannot wrap.
class NbtWalker {
 public:
  explicit NbtWalker(std::string_view data) : data_(data) {}

  Status root() {
    auto type = byte();
    if (!type) return fail(type.error());
    if (*type != kCompound) return fail("level.dat does not start with an NBT compound");
    // The root's name is read to move past it but not put on path_, so paths begin with "Data".
    if (auto name = text(); !name) return fail(name.error());
    return compound(1);
  }

  const Seeds& seeds() const { return seeds_; }

 private:
  Result<std::uint8_t> byte() {
    if (at_ >= data_.size()) return fail(kEnded);
    return static_cast<std::uint8_t>(data_[at_++]);
  }

  // Reads big-endian, as NBT stores numbers: bytes 01 02 give 258. Callers ask for at most 8
  // bytes, which fit the result.
  Result<std::uint64_t> number(std::size_t bytes) {
    if (data_.size() - at_ < bytes) return fail(kEnded);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value = (value << 8) | static_cast<std::uint8_t>(data_[at_ + i]);
    at_ += bytes;
    return value;
  }

  // A signed 32-bit length or count; negative ones count as 0.
  Result<std::uint64_t> count() {
    auto raw = number(4);
    if (!raw) return fail(raw.error());
    // Narrowed to 32 bits before the sign is read: FF FF FF FF becomes -1 and so counts as 0.
    const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(*raw));
    return value < 0 ? 0 : static_cast<std::uint64_t>(value);
  }

  Status skip(std::uint64_t bytes) {
    // Compares with what is left instead of adding to at_, so a huge length cannot overflow.
    if (data_.size() - at_ < bytes) return fail(kEnded);
    at_ += static_cast<std::size_t>(bytes);
    return {};
  }

  // The name's bytes; only compared with ASCII names, so invalid UTF-8
  // never matches and needs no replacement.
  Result<std::string_view> text() {
    auto length = number(2);
    if (!length) return fail(length.error());
    if (data_.size() - at_ < *length) return fail(kEnded);
    std::string_view out = data_.substr(at_, static_cast<std::size_t>(*length));
    at_ += static_cast<std::size_t>(*length);
    return out;
  }

  // The whole path must match, so a "seed" nested deeper under WorldGenSettings is not taken.
  bool at_path(std::initializer_list<std::string_view> names) const {
    if (path_.size() != names.size()) return false;
    std::size_t i = 0;
    for (auto name : names) {
      if (path_[i++] != name) return false;
    }
    return true;
  }

  Status too_deep(std::size_t depth) const {
    // Lists and compounds recurse through payload, so this limit also bounds the call stack.
    if (depth > kMaxLevelDatNesting) {
      return fail("level.dat NBT nesting exceeds " + std::to_string(kMaxLevelDatNesting) + " levels");
    }
    return {};
  }

  Status compound(std::size_t depth) {
    if (auto checked = too_deep(depth); !checked) return checked;
    for (;;) {
      auto type = byte();
      if (!type) return fail(type.error());
      if (*type == kEnd) return {};
      auto name = text();
      if (!name) return fail(name.error());
      // Longs are read here because the tag's name is known here; path_ holds the enclosing
      // compounds. If a name repeats, the later value wins.
      if (*type == kLong) {
        auto value = number(8);
        if (!value) return fail(value.error());
        const auto seed = static_cast<std::int64_t>(*value);
        if (*name == "seed" && at_path({"Data", "WorldGenSettings"})) seeds_.current = seed;
        if (*name == "RandomSeed" && at_path({"Data"})) seeds_.older = seed;
        continue;
      }
      path_.push_back(*name);
      Status walked = payload(*type, depth);
      // Popped before the result is looked at, so pushes and pops stay paired on failure too.
      path_.pop_back();
      if (!walked) return walked;
    }
  }

  Status payload(std::uint8_t type, std::size_t depth) {
    switch (type) {
      case kByte:
        return skip(1);
      case kShort:
        return skip(2);
      case kInt:
      case kFloat:
        return skip(4);
      case kLong:
      case kDouble:
        return skip(8);
      case kByteArray:
      case kIntArray:
      case kLongArray: {
        auto length = count();
        if (!length) return fail(length.error());
        const std::uint64_t unit = type == kByteArray ? 1 : type == kIntArray ? 4 : 8;
        // A count is below 2^31 and a unit at most 8, so the product fits 64 bits. An int array of
        // 3 skips 12 bytes.
        return skip(*length * unit);
      }
      case kString: {
        auto skipped = text();
        if (!skipped) return fail(skipped.error());
        return {};
      }
      case kList:
        // Each container costs a level: the root is 1, a list in it 2, a compound in that list 3.
        return list(depth + 1);
      case kCompound:
        return compound(depth + 1);
      default:
        return fail("unsupported NBT tag in level.dat: " + std::to_string(type));
    }
  }

  Status list(std::size_t depth) {
    if (auto checked = too_deep(depth); !checked) return checked;
    auto element = byte();
    if (!element) return fail(element.error());
    auto elements = count();
    if (!elements) return fail(elements.error());
    // An empty list passes with any element type, while one that claims elements of type kEnd
    // fails in payload. Every supported element uses at least one byte, so a false count ends at
    // the data's end.
    for (std::uint64_t i = 0; i < *elements; ++i) {
      // The nameless level keeps a compound in a list apart from the list itself: without it, a
      // "RandomSeed" inside an element of a list named "Data" would match.
      if (*element == kCompound) path_.push_back({});
      Status walked = payload(*element, depth);
      if (*element == kCompound) path_.pop_back();
      if (!walked) return walked;
    }
    return {};
  }

  std::string_view data_;
  std::size_t at_ = 0;
  std::vector<std::string_view> path_;
  Seeds seeds_;
};

}  // namespace

Result<std::optional<std::int64_t>> level_dat_seed_of(std::string_view stored) {
  std::string inflated;
  std::string_view data = stored;
  // 1F 8B is the gzip signature; anything else is walked as plain NBT. `inflated` is declared
  // outside this block because `data` and the walker keep viewing it.
  if (stored.size() >= 2 && static_cast<unsigned char>(stored[0]) == 0x1F &&
      static_cast<unsigned char>(stored[1]) == 0x8B) {
    auto unpacked = gunzip(stored);
    if (!unpacked) return fail(unpacked.error());
    inflated = std::move(*unpacked);
    data = inflated;
  }
  if (data.empty()) return fail(kEnded);
  NbtWalker walker(data);
  if (auto walked = walker.root(); !walked) return fail(walked.error());
  const Seeds& seeds = walker.seeds();
  // WorldGenSettings' seed wins over RandomSeed. With neither present the answer is a success
  // holding no value.
  return seeds.current ? seeds.current : seeds.older;
}

Result<std::optional<std::int64_t>> read_level_dat_seed(const std::filesystem::path& world_root) {
  // The stored file is held to the same cap as the inflated data.
  auto stored = read_bounded_file(world_root / "level.dat", kMaxLevelDatBytes);
  if (!stored) return fail("could not read level.dat: " + stored.error().message());
  return level_dat_seed_of(*stored);
}

}  // namespace vrl::pregen

/*
 * Encodes a finished fixture into one string, as JSON text or in a binary form. The JSON form is
 * assembled piece by piece, with the cells written straight into the buffer row by row. The binary
 * form is a magic, a four-byte header length, a compact JSON header and then the cell records.
 * Both copy the id and content hash instead of computing them, so the fixture must be complete
 * before it gets here.
 */
#include "diagnostics/terrain_fixture_forms.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <limits>
#include <span>
#include <string>

namespace vrl::diagnostics {
namespace {

// Goes through the JSON library so that quotes, backslashes and control characters in the text are
// escaped.
void append_text(std::string_view text, std::string& out) {
  out += json::dump_compact(json::SortedJson(std::string(text)));
}

void append_texts(const std::vector<std::string>& texts, std::string& out) {
  out += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ',';
    append_text(texts[i], out);
  }
  out += ']';
}

// The key is written as it stands, without escaping, so it must be a plain name like the literals
// passed below.
template <typename Integer>
void append_member(std::string_view key, Integer value, std::string& out) {
  out += '"';
  out += key;
  out += "\":";
  out += std::to_string(value);
}

// The most characters one cell's text takes: its keys, three numbers and a
// biome index.
constexpr std::size_t kCellTextLimit = 96 + 3 * json::kFloatTextLimit;

// Checks no bounds and adds no terminator; the caller provides the room and continues at the
// returned position.
char* write_text(std::string_view text, char* out) {
  return std::char_traits<char>::copy(out, text.data(), text.size()) + text.size();
}

// Needs kCellTextLimit free characters at `out`. Besides the three floats, the longest cell takes
// 66: 60 for keys, punctuation and "false", 5 for the biome index and 1 for the brace.
char* write_cell(const TerrainFixtureCell& cell, char* out) {
  out = write_text("{\"height\":", out);
  out = json::write_float(cell.height, out);
  out = write_text(cell.water ? ",\"water\":true" : ",\"water\":false", out);
  out = write_text(",\"slopeRise\":", out);
  out = json::write_float(cell.slopeRise, out);
  out = write_text(",\"slopeGrade\":", out);
  out = json::write_float(cell.slopeGrade, out);
  // A cell without a biome omits the key rather than writing null.
  if (cell.biome) {
    out = write_text(",\"biome\":", out);
    // A 16-bit index has at most five digits, so eight characters always suffice.
    out = std::to_chars(out, out + 8, *cell.biome).ptr;
  }
  *out++ = '}';
  return out;
}

// A million cells: written straight into the text, a row at a time, with no
// string per number.
void append_row(std::span<const TerrainFixtureCell> row, std::string& out) {
  const std::size_t start = out.size();
  // An upper limit: two brackets, and for each cell its longest text and a comma.
  const std::size_t most = start + 2 + row.size() * (kCellTextLimit + 1);
  // Growing at least twofold keeps a long series of rows from reallocating, and copying the whole
  // text, once per row.
  if (most > out.capacity()) out.reserve(std::max(most, 2 * out.capacity()));
  out.resize_and_overwrite(most, [&](char* data, std::size_t) {
    char* end = data + start;
    *end++ = '[';
    for (std::size_t x = 0; x < row.size(); ++x) {
      if (x > 0) *end++ = ',';
      end = write_cell(row[x], end);
    }
    *end++ = ']';
    // Cuts the string back from the upper limit to what was really written.
    return static_cast<std::size_t>(end - data);
  });
}

// Top-level keys appear in the order written here, unlike the sorted ones of the binary header.
std::string json_form(const TerrainFixture& fixture) {
  std::string out;
  // About 80 bytes a cell: one allocation instead of a doubling series.
  out.reserve(128 + 96 * fixture.cells.size());
  out += "{\"schema\":";
  append_text(fixture.schema, out);
  out += ",\"id\":";
  append_text(fixture.id, out);
  out += ",\"contentSha256\":";
  append_text(fixture.contentSha256, out);
  out += ",\"identity\":";
  out += json::dump_compact(fixture.identity);
  out += ",\"bounds\":{";
  append_member("minX", fixture.bounds.minX, out);
  out += ',';
  append_member("minZ", fixture.bounds.minZ, out);
  out += ',';
  append_member("maxX", fixture.bounds.maxX, out);
  out += ',';
  append_member("maxZ", fixture.bounds.maxZ, out);
  out += "},";
  append_member("step", fixture.step, out);
  out += ',';
  append_member("width", fixture.width, out);
  out += ',';
  append_member("depth", fixture.depth, out);
  out += ',';
  append_member("cellCount", fixture.cellCount, out);
  out += ",\"channels\":";
  append_texts(fixture.channels, out);
  out += ",\"biomePalette\":";
  append_texts(fixture.biomePalette, out);
  out += ",\"cells\":[";
  const std::span<const TerrainFixtureCell> cells(fixture.cells);
  for (std::uint64_t z = 0; z < fixture.depth; ++z) {
    if (z > 0) out += ',';
    // Relies on the fixture holding width * depth cells: with width 3, row 2 starts at cell 6.
    append_row(cells.subspan(z * fixture.width, fixture.width), out);
  }
  out += "]}";
  return out;
}

std::string binary_header(const TerrainFixture& fixture) {
  // A generic object: its keys, nested ones too, come out in byte order.
  json::SortedJson header = json::SortedJson::object();
  header["biomePalette"] = fixture.biomePalette;
  header["bounds"] = {{"minX", fixture.bounds.minX},
                      {"minZ", fixture.bounds.minZ},
                      {"maxX", fixture.bounds.maxX},
                      {"maxZ", fixture.bounds.maxZ}};
  header["cellCount"] = fixture.cellCount;
  header["channels"] = fixture.channels;
  header["contentSha256"] = fixture.contentSha256;
  header["depth"] = fixture.depth;
  header["encoding"] = "binary";
  header["id"] = fixture.id;
  header["identity"] = fixture.identity;
  header["recordLayout"] = kTerrainRecordLayout;
  header["schema"] = fixture.schema;
  header["step"] = fixture.step;
  header["width"] = fixture.width;
  return json::dump_compact(header);
}

}  // namespace

// Dumping texts or the identity may throw; callers get an ordinary failure instead.
Result<std::string> write_terrain_fixture_json(const TerrainFixture& fixture) {
  try {
    return json_form(fixture);
  } catch (const std::exception& error) {
    return fail(error.what());
  }
}

Result<std::string> write_terrain_fixture_binary(const TerrainFixture& fixture) {
  std::string header;
  try {
    header = binary_header(fixture);
  } catch (const std::exception& error) {
    return fail(error.what());
  }
  // The length field has 32 bits, and the cast below would silently cut off a larger size.
  if (header.size() > std::numeric_limits<std::uint32_t>::max()) return fail("binary fixture header too large");
  const auto length = static_cast<std::uint32_t>(header.size());
  std::string out;
  out.reserve(12 + header.size() + kTerrainRecordBytes * fixture.cells.size());
  out += kTerrainBinaryMagic;
  // Lowest byte first: a header of 300 bytes is announced as 44, 1, 0, 0.
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((length >> shift) & 0xFF);
  out += header;
  // The records follow the header without padding, so a reader finds them through the length field
  // alone. They are the same bytes that went into the content hash.
  append_terrain_records(fixture.cells, out);
  return out;
}

}  // namespace vrl::diagnostics

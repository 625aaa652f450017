// Writes the tables that the native side and the page share (the commands
// with their types and events, failure kinds,
// versions, the program version, the region metrics record, the preview
// stack schema), from their one source in this folder:
//   vrl_gen_contract <contract-dir> cpp <out-dir>        C++ headers under <out-dir>/contract/
//   vrl_gen_contract <contract-dir> ts <ui-src-dir>      the page's generated modules
//   vrl_gen_contract <contract-dir> check-ts <ui-src-dir> fails when those modules are stale
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "contract/gen_commands.h"
#include "contract/gen_common.h"
#include "contract/gen_host.h"

namespace {

using namespace gen;

// --- failure kinds -----------------------------------------------------------

std::vector<std::string> failure_kinds(const fs::path& dir) {
  // The list order is kept and becomes the enumerator order, so moving an entry in the JSON
  // changes the numeric values of FailureKind.
  const Json source = read_json(dir / "failure_kinds.json");
  std::vector<std::string> kinds;
  std::set<std::string> seen;
  // Lower-case words joined by single hyphens. With no underscore, dot or digit allowed in, two
  // different names cannot become the same enumerator once snake_case has turned "not-found" into
  // not_found.
  static const std::regex kebab("[a-z]+(-[a-z]+)*");
  // The contains test has to come first: source is const, and operator[] on a const JSON object
  // must not be asked for a missing key.
  if (!source.contains("kinds") || !source["kinds"].is_array() || source["kinds"].empty()) {
    stop("failure_kinds.json: kinds must be a non-empty list");
  }
  for (const Json& kind : source["kinds"]) {
    // A missing name reads as "", which the pattern refuses because it needs at least one letter.
    const std::string name = kind.value("name", "");
    if (!std::regex_match(name, kebab)) stop("failure_kinds.json: bad kind name " + Json(name).dump());
    if (!seen.insert(name).second) stop("failure_kinds.json: duplicate kind " + name);
    kinds.push_back(name);
  }
  // front() has an element here, since the list was not empty and each entry was either pushed or
  // stopped the run. The generated failure_kind_name falls back to "failed", and "failed" in first
  // place makes it the zero value of the enum.
  if (kinds.front() != "failed") stop("failure_kinds.json: the first kind must be \"failed\"");
  return kinds;
}

// Builds the enumerators, the array rows and the switch cases in one pass, so the three cannot
// disagree. The kind "not-found" gives the enumerator not_found and a case that returns
// "not-found", the spelling the page module lists too.
std::string failure_kinds_cpp(const std::vector<std::string>& kinds) {
  std::string enumerators, rows, cases;
  for (const std::string& kind : kinds) {
    enumerators += "  " + snake_case(kind) + ",\n";
    rows += "    FailureKind::" + snake_case(kind) + ",\n";
    cases += "    case FailureKind::" + snake_case(kind) + ": return " + literal(kind) + ";\n";
  }
  return "// " + banner("failure_kinds.json") + R"(
#pragma once

#include <array>
#include <string_view>

namespace vrl {

// What a caller may act on when a command fails; the first is the kind of
// every failure that is only shown.
enum class FailureKind {
)" + enumerators +
         R"(};

inline constexpr std::array<FailureKind, )" +
         std::to_string(kinds.size()) + R"(> kFailureKinds{{
)" + rows +
         R"(}};

// The kind's name as the page reads it.
constexpr std::string_view failure_kind_name(FailureKind kind) {
  switch (kind) {
)" + cases +
         R"(  }
  return "failed";
}

}  // namespace vrl
)";
}

// Writes the names as one "as const" array and derives the union type from it, so a new kind in
// the JSON reaches both the value and the type.
std::string failure_kinds_ts(const std::vector<std::string>& kinds) {
  std::string list;
  // An empty list marks the first entry, which gets no separator. That works because a literal has
  // at least its two quotes.
  for (const std::string& kind : kinds) list += (list.empty() ? "" : ", ") + literal(kind);
  return "// " + banner("failure_kinds.json") + R"(
/** What the page may act on when a native command fails; "failed" is every failure it only shows. */
export const NATIVE_FAILURE_KINDS = [)" +
         list + R"(] as const;

export type NativeFailureKind = (typeof NATIVE_FAILURE_KINDS)[number];
)";
}

// --- Minecraft versions --------------------------------------------------------

struct VersionRow {
  std::string id, label, archive;
  long long packFormat;
};

// What version_table returns has been checked: at least one row, ids that differ, and a
// defaultVersion that is the id of one of the rows. The writers below rely on this and do not
// check again.
struct VersionTable {
  std::vector<VersionRow> rows;
  std::string defaultVersion;
  std::vector<std::string> dimensions;
};

// Rows keep the order of the file, which is where the "oldest first" of the generated header comes
// from. A new version therefore goes to its place in the JSON list, not simply to the end.
VersionTable version_table(const fs::path& dir) {
  const Json source = read_json(dir / "minecraft_versions.json");
  VersionTable table;
  // Groups of digits joined by single underscores: "1_20_1" passes, "1.20.1" and "1_" do not.
  static const std::regex id_pattern("[0-9]+(_[0-9]+)*");
  // A bare file name ending in .zip. Slashes and backslashes are outside the set, so an archive
  // cannot name a folder.
  static const std::regex archive_pattern("[A-Za-z0-9_.-]+\\.zip");
  std::set<std::string> ids;
  if (!source.contains("versions") || !source["versions"].is_array() || source["versions"].empty()) {
    stop("minecraft_versions.json: versions must be a non-empty list");
  }
  for (const Json& v : source["versions"]) {
    // Each default is a value that a check below refuses, so a missing member stops the run
    // instead of reaching the tables.
    VersionRow row{v.value("id", ""), v.value("label", ""), v.value("archive", ""), v.value("packFormat", 0LL)};
    // The id is checked before the rest because the later messages use it to name the row.
    if (!std::regex_match(row.id, id_pattern)) stop("minecraft_versions.json: bad version id " + Json(row.id).dump());
    if (!ids.insert(row.id).second) stop("minecraft_versions.json: duplicate version id " + row.id);
    if (row.label.empty()) stop("minecraft_versions.json: version " + row.id + " has no label");
    if (!std::regex_match(row.archive, archive_pattern)) {
      stop("minecraft_versions.json: version " + row.id + " has a bad archive name");
    }
    if (row.packFormat <= 0) stop("minecraft_versions.json: version " + row.id + " has a bad pack format");
    table.rows.push_back(row);
  }
  table.defaultVersion = source.value("defaultVersion", "");
  // This has to wait until the loop has collected every id. A missing defaultVersion reads as "",
  // which is never among them because an id needs a digit.
  if (!ids.contains(table.defaultVersion)) {
    stop("minecraft_versions.json: default version " + table.defaultVersion + " is not in the table");
  }
  // Unlike versions, this list may be empty; only its form and the type of its entries are
  // checked.
  if (!source.contains("dimensions") || !source["dimensions"].is_array()) {
    stop("minecraft_versions.json: dimensions must be a list of texts");
  }
  for (const Json& d : source["dimensions"]) {
    if (!d.is_string()) stop("minecraft_versions.json: dimensions must be a list of texts");
    table.dimensions.push_back(d.get<std::string>());
  }
  return table;
}

// Writes the default twice, as an id and as an index into kMinecraftVersions. With the rows
// "1_19", "1_20", "1_21" and the default "1_20", the index is 1.
std::string versions_cpp(const VersionTable& table) {
  std::string rows, dimensions;
  std::size_t default_index = 0;
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    const VersionRow& v = table.rows[i];
    rows += "    {" + literal(v.id) + ", " + literal(v.label) + ", " + literal(v.archive) + ", " +
            std::to_string(v.packFormat) + "},\n";
    // Exactly one row matches, because version_table has made sure that ids differ and that the
    // default is one of them. The starting 0 is thus never a silent fallback.
    if (v.id == table.defaultVersion) default_index = i;
  }
  for (const std::string& d : table.dimensions) dimensions += "    " + literal(d) + ",\n";
  return "// " + banner("minecraft_versions.json") + R"(
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace vrl::versions {

struct MinecraftVersionRow {
  std::string_view id;
  std::string_view label;
  std::string_view archive;
  int pack_format;
};

// The supported versions, oldest first.
inline constexpr std::array<MinecraftVersionRow, )" +
         std::to_string(table.rows.size()) + R"(> kMinecraftVersions{{
)" + rows +
         R"(}};

inline constexpr std::string_view kDefaultMinecraftVersion = )" +
         literal(table.defaultVersion) + R"(;
inline constexpr std::size_t kDefaultMinecraftVersionIndex = )" +
         std::to_string(default_index) + R"(;

inline constexpr std::array<std::string_view, )" +
         std::to_string(table.dimensions.size()) + R"(> kVanillaDimensions{{
)" + dimensions +
         R"(}};

}  // namespace vrl::versions
)";
}

// The ids are written first, on their own, so that MinecraftVersionId can be derived from them.
// The row ids and the default are then typed with that union, and TypeScript rejects one that is
// not in the list.
std::string versions_ts(const VersionTable& table) {
  std::string ids, rows, dimensions;
  for (const VersionRow& v : table.rows) {
    ids += (ids.empty() ? "" : ", ") + literal(v.id);
    rows += "  { id: " + literal(v.id) + ", label: " + literal(v.label) + ", archive: " + literal(v.archive) +
            ", packFormat: " + std::to_string(v.packFormat) + " },\n";
  }
  for (const std::string& d : table.dimensions) dimensions += (dimensions.empty() ? "" : ", ") + literal(d);
  return "// " + banner("minecraft_versions.json") + R"(
export const MINECRAFT_VERSION_IDS = [)" +
         ids + R"(] as const;

export type MinecraftVersionId = (typeof MINECRAFT_VERSION_IDS)[number];

export interface MinecraftVersionRow {
  readonly id: MinecraftVersionId;
  readonly label: string;
  readonly archive: string;
  readonly packFormat: number;
}

export const MINECRAFT_VERSIONS: readonly MinecraftVersionRow[] = [
)" + rows +
         R"(];

export const DEFAULT_MINECRAFT_VERSION: MinecraftVersionId = )" +
         literal(table.defaultVersion) + R"(;

export const VANILLA_DIMENSIONS = [)" +
         dimensions + R"(] as const;
)";
}

// --- program version -----------------------------------------------------------

struct ProgramFacts {
  std::string version;
  // The largest request body the page may send over the bridge in one command.
  std::uint64_t bridge_max_body_bytes = 0;
};

// Both values come from one read of program.json and are checked here; the two writers below paste
// them in as they are.
ProgramFacts program_facts(const fs::path& dir) {
  const Json source = read_json(dir / "program.json");
  // Three numbers with an optional suffix after a hyphen: "1.4.0" and "1.4.0-rc.1" pass, "1.4" and
  // "v1.4.0" do not.
  static const std::regex pattern("[0-9]+\\.[0-9]+\\.[0-9]+(-[0-9A-Za-z.]+)?");
  const std::string version = source.value("version", "");
  if (!std::regex_match(version, pattern)) stop("program.json: bad version " + Json(version).dump());
  // A missing member becomes null, which the next test refuses along with texts, negative numbers
  // and anything written as a fraction or with an exponent, such as 1e6.
  const Json limit = source.value("bridgeMaxBodyBytes", Json());
  // The type test must stay first, because get would throw on a text or null. The upper bound of
  // 2^53 is included: up to there a JavaScript number holds every integer exactly, so both sides
  // see the same limit.
  if (!limit.is_number_unsigned() || limit.get<std::uint64_t>() == 0 ||
      limit.get<std::uint64_t>() > (std::uint64_t{1} << 53)) {
    stop("program.json: bridgeMaxBodyBytes must be a positive integer");
  }
  return {version, limit.get<std::uint64_t>()};
}

std::string program_version_cpp(const ProgramFacts& facts) {
  return "// " + banner("program.json") + R"(
#pragma once

#include <cstddef>
#include <string_view>

namespace vrl {

inline constexpr std::string_view kProgramVersion = )" +
         literal(facts.version) + R"(;

// The largest request body the page may send over the bridge in one command.
inline constexpr std::size_t kBridgeMaxBodyBytes = )" +
         std::to_string(facts.bridge_max_body_bytes) + R"(;

}  // namespace vrl
)";
}

std::string program_version_ts(const ProgramFacts& facts) {
  return "// " + banner("program.json") + "\nexport const PROGRAM_VERSION = " + literal(facts.version) +
         ";\n\n/** The largest request body the page may send over the bridge in one command. */\n" +
         "export const BRIDGE_MAX_BODY_BYTES = " + std::to_string(facts.bridge_max_body_bytes) + ";\n";
}

// --- records -------------------------------------------------------------------

struct Field {
  // After record_file, type is a name in kScalarTypes, a record listed earlier, or such a record
  // followed by "[]". An empty constant means the field has none.
  std::string key, type, constant;
  bool pageOptional = false;
};

struct Record {
  std::string name;
  std::vector<Field> fields;
};

// One file of records: the records in dependency order, the outermost last.
struct RecordFile {
  std::string file;  // under contract/
  std::vector<Record> records;
};

// Adding a scalar here also needs a case in cpp_member and ts_type, and in cpp_write if it cannot
// be assigned to JSON directly. Without one, the first two fall through to their last line and
// take the name for a record.
const std::set<std::string> kScalarTypes{"text", "count", "int32", "float", "optionalFloat", "flag"};

// Reads one file of records and refuses what the writers below could not turn into valid code.
// They test types by name only, so each rule about types has to be kept here.
RecordFile record_file(const fs::path& dir, const std::string& file, const std::string& outermost) {
  const Json source = read_json(dir / file);
  RecordFile result{file, {}};
  std::vector<Record>& records = result.records;
  // Names of the records already finished. Since a field may only use these, each struct and each
  // record_json overload is declared before the code that needs it.
  std::set<std::string> known;
  static const std::regex record_name("[A-Z][A-Za-z0-9]*");
  // The key is used unchanged as the C++ member, the JSON key and the unquoted TypeScript
  // property, so it has to be a plain identifier.
  static const std::regex key_name("[a-z][A-Za-z0-9]*");
  if (!source.contains("records") || !source["records"].is_array()) stop(file + ": records must be a list");
  for (const Json& r : source["records"]) {
    Record record{r.value("name", ""), {}};
    if (!std::regex_match(record.name, record_name) || known.contains(record.name)) {
      stop(file + ": bad or duplicate record name " + Json(record.name).dump());
    }
    std::set<std::string> keys;
    // A record without fields gives an empty list here and is stopped after the loop.
    for (const Json& f : r.value("fields", Json::array())) {
      // For pageOptional the presence of the member counts, not its value: "pageOptional": false
      // makes the field optional on the page as well.
      Field field{f.value("key", ""), f.value("type", ""), f.value("const", ""), f.contains("pageOptional")};
      if (!std::regex_match(field.key, key_name) || !keys.insert(field.key).second) {
        stop(file + ": bad or duplicate key " + Json(field.key).dump() + " in " + record.name);
      }
      std::string element = field.type;
      // Only one pair of brackets is removed. "Chunk[]" is looked up as Chunk, while "Chunk[][]"
      // leaves "Chunk[]", which is no record name and is refused.
      if (element.ends_with("[]")) element.resize(element.size() - 2);
      // The whole type is compared, not the element. "text[]" is therefore no scalar, and its
      // element "text" is no record either, so lists can hold records only.
      const bool scalar = kScalarTypes.contains(field.type);
      if (!scalar && !known.contains(element)) {
        stop(file + ": " + record.name + "." + field.key + " has type " + field.type +
             ", which is neither a scalar nor a record listed before it");
      }
      // cpp_member writes a constant for texts alone; on another type it would be lost in the C++
      // struct while ts_type still promised it to the page.
      if (!field.constant.empty() && field.type != "text") stop(file + ": only texts may be constant");
      record.fields.push_back(field);
    }
    if (record.fields.empty()) stop(file + ": record " + record.name + " has no fields");
    // The name is added only after its fields have been checked, so a record cannot contain
    // itself, directly or in a list.
    known.insert(record.name);
    records.push_back(record);
  }
  // The empty test guards back(). Requiring the outermost record at the end catches a list that
  // was reordered or cut short.
  if (records.empty() || records.back().name != outermost) stop(file + ": the last record must be " + outermost);
  return result;
}

RecordFile region_metrics_records(const fs::path& dir) {
  return record_file(dir, "region_metrics.json", "RegionMetricsResponse");
}

RecordFile stack_level_records(const fs::path& dir) {
  return record_file(dir, "preview_stack_level.json", "PreviewStackLevel");
}

// Numbers and flags get a starting value, so a default-made record holds no indeterminate members.
// An optionalFloat starts absent, a list starts empty, and a constant text starts as its constant.
std::string cpp_member(const Field& field) {
  if (field.type == "text") {
    return "  std::string " + field.key + (field.constant.empty() ? "" : " = " + literal(field.constant)) + ";\n";
  }
  if (field.type == "count") return "  std::uint64_t " + field.key + " = 0;\n";
  if (field.type == "int32") return "  std::int32_t " + field.key + " = 0;\n";
  if (field.type == "float") return "  double " + field.key + " = 0.0;\n";
  if (field.type == "optionalFloat") return "  std::optional<double> " + field.key + ";\n";
  if (field.type == "flag") return "  bool " + field.key + " = false;\n";
  if (field.type.ends_with("[]")) {
    return "  std::vector<" + field.type.substr(0, field.type.size() - 2) + "> " + field.key + ";\n";
  }
  return "  " + field.type + " " + field.key + ";\n";
}

// Makes the statement that copies one member into the JSON object. A constant text is read from
// the record like any other text, so a caller that overwrites the member changes what is written.
std::string cpp_write(const Field& field) {
  const std::string target = "  out[" + literal(field.key) + "] = ";
  const std::string value = "record." + field.key;
  // This must come before the scalar test, which would match both float types and assign them
  // directly, bypassing the null that record_number writes for absent or non-finite values.
  if (field.type == "float" || field.type == "optionalFloat") return target + "record_number(" + value + ");\n";
  if (kScalarTypes.contains(field.type)) return target + value + ";\n";
  // The braces give each list field a scope of its own, so a record with two lists does not
  // declare the name list twice. Starting from array() makes an empty list come out as [] and not
  // null.
  if (field.type.ends_with("[]")) {
    return "  {\n    json::Json list = json::Json::array();\n    for (const auto& element : " + value +
           ") list.push_back(record_json(element));\n    out[" + literal(field.key) + "] = std::move(list);\n  }\n";
  }
  return target + "record_json(" + value + ");\n";
}

// Only one file of records has floats, so these are written once.
const std::string kNumberWriters =
    R"(inline json::Json record_number(double value) { return std::isfinite(value) ? json::Json(value) : json::Json(nullptr); }
inline json::Json record_number(const std::optional<double>& value) {
  return value ? record_number(*value) : json::Json(nullptr);
}

)";

// The records themselves: plain structs, so that the headers naming them do
// not pull in the JSON library. `schema_constant` names the C++ constant of
// the records' one constant text, if they have one.
std::string records_cpp(const RecordFile& source, const std::string& schema_constant) {
  // The structs follow the order of the file, which record_file has checked, so a member's type is
  // complete by the time it is used.
  std::string structs;
  std::string schema;
  for (const Record& record : source.records) {
    structs += "struct " + record.name + " {\n";
    for (const Field& field : record.fields) {
      structs += cpp_member(field);
      // Only one constant is kept, and a later one would replace it, so a file should carry a
      // single constant text.
      if (!field.constant.empty()) schema = field.constant;
    }
    structs += "};\n\n";
  }
  // The constant's name is pasted in whenever a constant text was found. A caller may pass "" for
  // it only while its file has none, as the stack level records do.
  const std::string schema_line =
      schema.empty() ? "" : "inline constexpr char " + schema_constant + "[] = " + literal(schema) + ";\n\n";
  return "// " + banner(source.file) + R"(
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vrl::wg {

)" + schema_line +
         structs + R"(}  // namespace vrl::wg
)";
}

// The records' JSON writers, for the files that write them; `record_header`
// is the header of the structs.
std::string record_writers_cpp(const RecordFile& source, const std::string& record_header) {
  std::string body = "// Members in their declared order; floats that are absent or not finite as null.\n";
  bool floats = false;
  for (const Record& record : source.records) {
    // One float field anywhere in the file brings in the record_number helpers. Both record files
    // write into namespace vrl::wg, so if the second gained a float, a source that includes both
    // headers would see the helpers defined twice.
    for (const Field& field : record.fields) floats = floats || field.type == "float" || field.type == "optionalFloat";
  }
  for (const Record& record : source.records) {
    // Every record gets an overload of record_json, chosen by its struct type. The generated
    // functions are not templates, so an inner record's overload has to stand above the outer one
    // that calls it; the file order provides that.
    body += "inline json::Json record_json(const " + record.name +
            "& record) {\n  json::Json out = json::Json::object();\n";
    for (const Field& field : record.fields) body += cpp_write(field);
    body += "  return out;\n}\n\n";
  }
  return "// " + banner(source.file) + R"(
#pragma once

#include <cmath>
#include <optional>
#include <utility>

#include "contract/)" +
         record_header + R"("
#include "platform/json_io.h"

namespace vrl::wg {

)" + (floats ? kNumberWriters : "") +
         body + R"(}  // namespace vrl::wg
)";
}

std::string ts_type(const Field& field) {
  // A constant becomes a literal type, so the page can hold only that one text in the member. This
  // goes before the "text" case, which would widen it to string.
  if (!field.constant.empty()) return literal(field.constant);
  if (field.type == "text") return "string";
  if (field.type == "count" || field.type == "int32" || field.type == "float") return "number";
  if (field.type == "optionalFloat") return "number | null";
  if (field.type == "flag") return "boolean";
  // Both forms can be returned as they are, since TypeScript spells a list of records "Chunk[]"
  // too.
  return field.type;  // a record, or a list of records
}

std::string records_ts(const RecordFile& source) {
  std::string body;
  for (const Record& record : source.records) {
    body += "\nexport interface " + record.name + " {\n";
    for (const Field& field : record.fields) {
      // Here pageOptional takes effect, as "key?:". The C++ struct and its writer ignore it and
      // always write the member.
      body += "  " + field.key + (field.pageOptional ? "?" : "") + ": " + ts_type(field) + ";\n";
    }
    body += "}\n";
  }
  return "// " + banner(source.file) + "\n" + body;
}

// --- preview stack document ----------------------------------------------------

std::string preview_stack_schema(const fs::path& dir) {
  const Json source = read_json(dir / "preview_stack.json");
  // At least two dotted names and then a version: "some-app.stack.v1" passes, "stack.v1" does not.
  static const std::regex pattern("[a-z]+(-[a-z]+)*(\\.[a-z]+(-[a-z]+)*)+\\.v[0-9]+");
  const std::string schema = source.value("schema", "");
  if (!std::regex_match(schema, pattern)) stop("preview_stack.json: bad schema " + Json(schema).dump());
  return schema;
}

std::string preview_stack_schema_cpp(const std::string& schema) {
  return "// " + banner("preview_stack.json") + R"(
#pragma once

namespace vrl::wg {

// The "schema" of a preview stack document, as the page writes it too.
inline constexpr char kPreviewStackSchema[] = )" +
         literal(schema) + R"(;

}  // namespace vrl::wg
)";
}

std::string preview_stack_schema_ts(const std::string& schema) {
  return "// " + banner("preview_stack.json") + "\n/** The \"schema\" of a preview stack document. */\n" +
         "export const PREVIEW_STACK_SCHEMA = " + literal(schema) + ";\n";
}

// --- outputs ---------------------------------------------------------------------

Outputs cpp_outputs(const fs::path& dir, const fs::path& out) {
  const fs::path under = out / "contract";
  // All texts are built in memory before anything is written, so a table that fails its checks
  // stops the run with the files on disk untouched.
  Outputs outputs = {
      {under / "failure_kind.h", failure_kinds_cpp(failure_kinds(dir))},
      {under / "minecraft_versions.h", versions_cpp(version_table(dir))},
      {under / "program_version.h", program_version_cpp(program_facts(dir))},
      {under / "region_metrics_record.h", records_cpp(region_metrics_records(dir), "kRegionMetricsSchema")},
      {under / "region_metrics_record_json.h",
       record_writers_cpp(region_metrics_records(dir), "region_metrics_record.h")},
      {under / "preview_stack_level_record.h", records_cpp(stack_level_records(dir), "")},
      {under / "preview_stack_level_record_json.h",
       record_writers_cpp(stack_level_records(dir), "preview_stack_level_record.h")},
      {under / "preview_stack_schema.h", preview_stack_schema_cpp(preview_stack_schema(dir))},
  };
  outputs.merge(command_cpp_outputs(dir, under));
  outputs.merge(host_cpp_outputs(dir, under));
  return outputs;
}

Outputs ts_outputs(const fs::path& dir, const fs::path& src) {
  Outputs outputs = {
      {src / "bridge" / "nativeFailureKinds.generated.ts", failure_kinds_ts(failure_kinds(dir))},
      {src / "render" / "minecraftVersionTable.generated.ts", versions_ts(version_table(dir))},
      {src / "bridge" / "programVersion.generated.ts", program_version_ts(program_facts(dir))},
      {src / "render" / "regionMetrics.generated.ts", records_ts(region_metrics_records(dir))},
      {src / "render" / "previewStackLevel.generated.ts", records_ts(stack_level_records(dir))},
      {src / "render" / "previewStackSchema.generated.ts", preview_stack_schema_ts(preview_stack_schema(dir))},
  };
  // Kept in a variable, because merge moves over only the paths that outputs does not have yet and
  // leaves the others behind in commands.
  Outputs commands = command_ts_outputs(dir, src);
  outputs.merge(commands);
  // Anything still in commands is a path that both sides produce. If commands.json also made
  // render/regionMetrics.generated.ts, that entry would stay here and stop the run instead of
  // being dropped unnoticed.
  if (!commands.empty()) stop("commands.json: a page module is already made from another table");
  return outputs;
}

// Leaves unchanged files alone, so nothing that depends on them rebuilds.
void write_outputs(const Outputs& outputs) {
  for (const auto& [path, text] : outputs) {
    // The exists test is needed because read_text returns an empty text for a missing file, which
    // would look the same as an output that is meant to be empty.
    if (fs::exists(path) && read_text(path) == text) continue;
    fs::create_directories(path.parent_path());
    // Binary mode keeps "\n" as one byte on Windows too; otherwise the comparison above could find
    // a difference on every run.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) stop("cannot write " + path.string());
  }
}

// Goes through all outputs before returning, so one run names every stale file. The result is the
// process exit status, 1 when at least one file differs.
int check_outputs(const Outputs& outputs) {
  int stale = 0;
  for (const auto& [path, text] : outputs) {
    // A missing file reads as empty and so counts as stale when its output has any text.
    if (read_text(path) == text) continue;
    std::fprintf(stderr, "vrl_gen_contract: %s disagrees with its source in contract/\n", path.string().c_str());
    ++stale;
  }
  if (stale > 0)
    std::fprintf(stderr, "vrl_gen_contract: rewrite them with: cmake --build build --target update_page_contract\n");
  return stale == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The program name and three arguments; each mode needs all of them.
  if (argc != 4) stop("usage: vrl_gen_contract <contract-dir> cpp|ts|check-ts <out-dir>");
  const fs::path dir = argv[1];
  const std::string mode = argv[2];
  const fs::path out = argv[3];
  if (mode == "cpp") {
    write_outputs(cpp_outputs(dir, out));
    return 0;
  }
  if (mode == "ts") {
    write_outputs(ts_outputs(dir, out));
    return 0;
  }
  // Builds the same outputs as ts but writes nothing, so a table that fails its checks stops this
  // mode as well.
  if (mode == "check-ts") return check_outputs(ts_outputs(dir, out));
  // stop does not return, so main needs no return statement after it.
  stop("unknown mode " + mode);
}

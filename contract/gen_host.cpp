// The console host's contract (contract/host_commands.json): its request's
// members, its commands with the members each requires and uses, and the
// header that reads the one and dispatches the other.
#include "contract/gen_host.h"

#include <regex>
#include <set>
#include <vector>

#include "contract/gen_commands.h"

namespace gen {

namespace {

// host_table fills this by position, so the order of the fields matters: one inserted in the
// middle shifts the initializers after it.
struct HostCommand {
  std::string name;
  std::vector<std::string> required;  // checked in this order
  std::vector<std::string> uses;
  bool ends_host = false;
  std::string about;
};

// The order of members sets the order of HostRequest's fields and reads; the order of commands
// sets the order of the dispatch rows.
struct HostTable {
  CommandList types;  // the native types the members name
  std::vector<Member> members;
  std::vector<HostCommand> commands;

  // Returns a pointer into members, or null for an unknown key. The pointer holds only while
  // members is not resized, so look-ups wait until host_table has filled the list.
  const Member* member(const std::string& key) const {
    for (const Member& m : members) {
      if (m.key == key) return &m;
    }
    return nullptr;
  }
};

// What a member may be, besides a native type and a list of either.
const std::set<std::string> kMemberScalars{"string", "flag", "number", "i32", "u32", "u64", "i64", "json"};

// The callers read fields with value() and a default, so without this check a misspelled key such
// as "require" would be ignored and the command would appear to need nothing.
void check_keys(const std::string& where, const Json& object, const std::set<std::string>& allowed) {
  if (!object.is_object()) stop("host_commands.json: " + where + " must be an object");
  for (const auto& [key, value] : object.items()) {
    if (!allowed.contains(key)) stop("host_commands.json: " + where + " has an unknown key " + Json(key).dump());
  }
}

std::vector<std::string> member_list(const HostTable& table, const std::string& where, const Json& keys) {
  if (!keys.is_array()) stop("host_commands.json: " + where + " must be a list of members");
  std::vector<std::string> out;
  for (const Json& key : keys) {
    // The lookup is dereferenced just below, so this depends on stop not returning. is_string
    // comes first so that get is never tried on a number or an object.
    if (!key.is_string() || !table.member(key.get<std::string>())) {
      stop("host_commands.json: " + where + " names no member " + key.dump());
    }
    const Member& m = *table.member(key.get<std::string>());
    // A listed member has to be optional in the request, because commands_cpp tests a required one
    // for presence and then dereferences it. Naming requestId here stops the generator.
    if (!m.type.optional) stop("host_commands.json: " + where + " names " + m.key + ", which every request has");
    out.push_back(m.key);
  }
  return out;
}

std::vector<NamedType> native_types(const Json& declared) {
  // One lowercase namespace and one capitalised name: wg::Stack matches, std::string and
  // a::b::Stack do not. A missing "cpp" reads as empty text and fails the match too.
  static const std::regex cpp_type("[a-z]+::[A-Z][A-Za-z0-9]*");
  std::vector<NamedType> types;
  for (const auto& [name, type] : declared.items()) {
    check_keys("type " + name, type, {"cpp"});
    NamedType native;
    native.name = name;
    native.cpp = type.value("cpp", "");
    if (!std::regex_match(native.cpp, cpp_type)) stop("host_commands.json: type " + name + " needs its native type");
    types.push_back(native);
  }
  return types;
}

void check_member(const HostTable& table, const Member& m) {
  // A list of u32 gives list true and base u32, so it passes. A list of lists leaves list false
  // while the form is not plain, so it stops before its base is looked up.
  const bool list = m.type.form == TypeRef::Form::list && m.type.element->form == TypeRef::Form::plain;
  const std::string& base = list ? m.type.element->base : m.type.base;
  if ((m.type.form != TypeRef::Form::plain && !list) || (!kMemberScalars.contains(base) && !table.types.find(base))) {
    stop("host_commands.json: member " + m.key + " must be a scalar or a native type, or a list of one");
  }
}

HostTable host_table(const fs::path& dir) {
  const Json source = read_json(dir / "host_commands.json");
  static const std::regex command_name("[a-z]+(\\.[a-z]+)*");
  check_keys("the table", source, {"about", "types", "members", "commands"});
  HostTable table;
  // The types go in before the members are checked, because check_member looks native names up in
  // this table.
  table.types.types = native_types(source.value("types", Json::object()));
  table.members = parse_members("the host's request", source.value("members", Json::object()));
  for (const Member& m : table.members) check_member(table, m);
  // Plain rules out a list of strings, and not optional makes the generated reader refuse a
  // request that lacks either member.
  for (const char* key : {"requestId", "command"}) {
    const Member* m = table.member(key);
    if (!m || m->type.form != TypeRef::Form::plain || m->type.base != "string" || m->type.optional) {
      stop(std::string("host_commands.json: every request needs the text ") + key);
    }
  }
  const Json commands = source.value("commands", Json::array());
  if (!commands.is_array() || commands.empty()) stop("host_commands.json: commands must be a non-empty list");
  std::set<std::string> seen;
  for (const Json& c : commands) {
    check_keys("a command", c, {"name", "requires", "uses", "endsHost", "about"});
    HostCommand command{c.value("name", ""), {}, {}, c.value("endsHost", false), c.value("about", "")};
    // Names are lowercase words joined by single dots: "a.b" passes, "a..b" and "a.b2" do not.
    // insert returns false for a name already seen.
    if (!std::regex_match(command.name, command_name) || !seen.insert(command.name).second) {
      stop("host_commands.json: bad or duplicate command name " + Json(command.name).dump());
    }
    command.required = member_list(table, command.name + ".requires", c.value("requires", Json::array()));
    command.uses = member_list(table, command.name + ".uses", c.value("uses", Json::array()));
    // Starts from the required members, so a uses entry that repeats one of them, or an earlier
    // uses entry, is refused. It would otherwise give the argument struct two fields of one name
    // and move the same request member twice.
    std::set<std::string> passed(command.required.begin(), command.required.end());
    for (const std::string& key : command.uses) {
      if (!passed.insert(key).second) stop("host_commands.json: " + command.name + " names " + key + " twice");
    }
    table.commands.push_back(command);
  }
  return table;
}

// The member's type as a command receives it: a required one is there.
std::string member_type(const HostTable& table, const Member& m, bool present) {
  // Works on a copy, so the table keeps the member's own optional mark for later calls.
  TypeRef type = m.type;
  if (present) type.optional = false;
  return cpp_value_type(table.types, type);
}

// Each member adds to several pieces of text that are joined by kind, not by member. The generated
// reader therefore moves nothing into HostRequest until the reads and the required checks have
// passed.
std::string request_cpp(const HostTable& table) {
  std::string members, listed, reads, required, moves;
  for (const Member& m : table.members) {
    const std::string name = snake_from_camel(m.key);
    members += "  " + member_type(table, m, false) + " " + name + ";\n";
    listed += "    " + literal(m.key) + ",\n";
    if (m.type.base == "json") {
      // Any value: nothing to check; moved, not copied (an upload's stack is the bulk of its line).
      reads += "  auto " + name + " = record->optional_member(" + literal(m.key) + ");\n  if (!" + name +
               ") return fail(" + name + ".error());\n";
      moves += "  if (*" + name + ") request." + name + " = std::move(**" + name + ");\n";
      continue;
    }
    // The bare type is passed even for an optional member, since the reader adds the absence
    // itself. The generated local is a result around an optional: ! tests for failure, one *
    // reaches the optional and two reach the value.
    reads += "  auto " + name + " = record->optional<" + member_type(table, m, true) + ">(" + literal(m.key) +
             ");\n  if (!" + name + ") return fail(" + name + ".error());\n";
    if (m.type.optional) {
      moves += "  request." + name + " = std::move(*" + name + ");\n";
    } else {
      // For the member command this yields if (!*command) return fail(record->missing("command"));
      // and the ** in the move below relies on it.
      required += "  if (!*" + name + ") return fail(record->missing(" + literal(m.key) + "));\n";
      moves += "  request." + name + " = std::move(**" + name + ");\n";
    }
  }
  return "struct HostRequest {\n" + members +
         "};\n\n// The members a request may carry, in the order they are read.\n"
         "inline const std::vector<std::string_view> kHostRequestMembers{\n" +
         listed + "};\n\n" + R"(// Every member's type first, then the members every request has; the
// policy words the host's failures.
inline Result<HostRequest> read_host_request(json::SortedJson& object, const json::RecordPolicy& policy) {
  auto record = json::Record<json::SortedJson>::open(object, "", policy, kHostRequestMembers);
  if (!record) return fail(record.error());
)" + reads +
         required + "  HostRequest request;\n" + moves + "  return request;\n}\n\n";
}

std::string commands_cpp(const HostTable& table) {
  // Kept apart because the rows name the run_ wrappers, which must be declared before the table
  // that refers to them.
  std::string body, rows;
  for (const HostCommand& c : table.commands) {
    const std::string handler = snake_case(c.name);
    const std::string args = pascal_from_snake(handler) + "Request";
    body += "// " + c.name + (c.about.empty() ? "" : ": " + c.about) + "\n";
    std::string checks, fields, values;
    for (const std::string& key : c.required) {
      const std::string name = snake_from_camel(key);
      checks += "  if (!request." + name + ") return missing_field(" + literal(key) + ");\n";
      fields += "  " + member_type(table, *table.member(key), true) + " " + name + ";\n";
      // fields and values must grow in step, required members first and then uses, because the
      // generated braces fill the struct by position. The * relies on the check emitted above.
      values += std::string(values.empty() ? "" : ", ") + "std::move(*request." + name + ")";
    }
    for (const std::string& key : c.uses) {
      const std::string name = snake_from_camel(key);
      // Stays optional in the struct, so the handler itself has to deal with an absent value.
      fields += "  " + member_type(table, *table.member(key), false) + " " + name + ";\n";
      values += std::string(values.empty() ? "" : ", ") + "std::move(request." + name + ")";
    }
    // A command without members gets no struct and no checks. Its wrapper still takes a
    // HostRequest, unnamed, so that the wrappers share one signature and fit the same table.
    if (fields.empty()) {
      body += "HostOutcome " + handler + "(HostContext& context);\n\ninline HostOutcome run_" + handler +
              "(HostContext& context, HostRequest&) { return " + handler + "(context); }\n\n";
    } else {
      body += "struct " + args + " {\n" + fields + "};\n\nHostOutcome " + handler + "(HostContext& context, " + args +
              " request);\n\ninline HostOutcome run_" + handler + "(HostContext& context, HostRequest& request) {\n" +
              checks + "  return " + handler + "(context, " + args + "{" + values + "});\n}\n\n";
    }
    rows += "    {" + literal(c.name) + ", " + (c.ends_host ? "true" : "false") + ", run_" + handler + "},\n";
  }
  // The outer braces are std::array's and the inner ones belong to the array inside it. The size
  // matches because each command adds one row, and it is at least 1 since host_table refuses an
  // empty list.
  return body + "inline constexpr std::array<HostCommandEntry, " + std::to_string(table.commands.size()) +
         "> kHostCommandEntries{{\n" + rows + "}};\n\n";
}

std::string host_cpp(const HostTable& table) {
  return "// " + banner("host_commands.json") + R"(
#pragma once
// The console host's request as a line carries it, and its reader; each
// command's members as its handler receives them, the handler's declaration,
// and the table the host dispatches by. The handlers are defined in
// diagnostics/host_commands.cpp; the table refers to every one, so a command
// without a handler does not link.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diagnostics/host_command.h"
#include "worldgen_core/sampler/column/stack_change_reader.h"
#include "platform/json_record.h"

namespace vrl::diagnostics::host {

)" + request_cpp(table) +
         commands_cpp(table) + R"(}  // namespace vrl::diagnostics::host
)";
}

}  // namespace

// host_table checks the whole table before any text is made, so a bad table yields no header. The
// result pairs the path with its text; writing it is left to the caller.
Outputs host_cpp_outputs(const fs::path& dir, const fs::path& under) {
  return {{under / "host_contract.h", host_cpp(host_table(dir))}};
}

}  // namespace gen

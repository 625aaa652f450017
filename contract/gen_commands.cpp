/*
 * Turns commands.json into C++ headers and TypeScript modules, so that the program and its page
 * share one set of commands, records, enumerations and events. command_list reads the table and
 * checks types first, then commands, then events, because the later parts look up names in the
 * types. The text builders then work from the finished CommandList and look types up without
 * checking again, so a rule loosened in the checks has to be matched in the builders. Code after a
 * stop call relies on it not returning. The output functions return texts by path and write no
 * files themselves.
 */
#include "contract/gen_commands.h"

#include <map>
#include <regex>

namespace gen {

namespace {

// What an argument, a record member and a reply may be; "base64" is an
// argument's only.
const std::set<std::string> kValueScalars{"string", "base64", "flag", "number", "i32", "u32", "u64", "i64", "json"};
// What only a whole reply may be.
const std::set<std::string> kReplyScalars{"null", "bytes"};
// Enumerator names the compiler would refuse.
const std::set<std::string> kKeywords{"default", "delete", "new", "class", "union", "switch", "case",   "true",
                                      "false",   "this",   "and", "or",    "not",   "export", "import", "module"};

// The C++ type of a value that is held. base64 is absent because it exists only as an argument;
// cpp_arg_type supplies it and gives json another type there.
const std::map<std::string, std::string> kCppScalars{
    {"string", "std::string"}, {"flag", "bool"},         {"number", "double"},    {"i32", "std::int32_t"},
    {"u32", "std::uint32_t"},  {"u64", "std::uint64_t"}, {"i64", "std::int64_t"}, {"json", "json::SortedJson"}};

// True for the value itself only: "string" is a scalar, "string[]" is not, though its innermost
// type is.
bool is_scalar(const TypeRef& type) { return type.form == TypeRef::Form::plain && kValueScalars.contains(type.base); }

// Lists and maps leave their own base empty, so the base has to be read from the last element:
// "u32[]{}" is a map of lists, and this returns the plain u32.
const TypeRef& innermost(const TypeRef& type) { return type.element ? innermost(*type.element) : type; }

// The type's name in front keeps the constants of two records with the same key apart. record_cpp
// declares the constant and writers_cpp refers to it, so both must get the name here.
std::string constant_name(const NamedType& type, const std::string& key) {
  return "k" + type.name + pascal_from_snake(snake_from_camel(key));
}

// Most keys are read with a fallback value, so a misspelled one would otherwise pass unnoticed as
// if it had been left out.
void check_keys(const std::string& where, const Json& object, const std::set<std::string>& allowed) {
  for (const auto& [key, value] : object.items()) {
    if (!allowed.contains(key)) stop("commands.json: " + where + " has an unknown key " + Json(key).dump());
  }
}

// The record's members that are not constants: what the native side holds.
std::vector<Member> held_fields(const NamedType& type) {
  std::vector<Member> held;
  for (const Member& field : type.fields) {
    // Keeps the declared order, which becomes the order of the struct's members.
    if (!type.constants.contains(field.key)) held.push_back(field);
  }
  return held;
}

// Checks a constant or default against its member. For an i32 member 3 fits and "3" does not; an
// i32? member is refused because its type is optional.
void check_field_value(const NamedType& type, const Member& field, const Json& value, const std::string& what) {
  // The last case takes a number for whatever is neither string nor flag, including json and named
  // types. The condition below therefore has to refuse those by their base.
  const bool fits = (field.type.base == "string" && value.is_string()) ||
                    (field.type.base == "flag" && value.is_boolean()) ||
                    (field.type.base != "string" && field.type.base != "flag" && value.is_number());
  if (field.type.form != TypeRef::Form::plain || field.type.optional || !kValueScalars.contains(field.type.base) ||
      field.type.base == "json" || !fits) {
    stop("commands.json: the " + what + " of " + type.name + "." + field.key + " does not fit its type");
  }
}

// The pointer leads into type.fields and is good only while that vector is unchanged; null when
// the key is not there.
const Member* find_field(const NamedType& type, const std::string& key) {
  for (const Member& field : type.fields) {
    if (field.key == key) return &field;
  }
  return nullptr;
}

// Reads and checks one declared type. known holds only the types read before it, so a record
// cannot hold itself or a later type, and the generated C++ can follow the list's order with each
// struct defined before its use.
NamedType named_type(const std::string& name, const Json& declared, const CommandList& known) {
  static const std::regex page_module("[a-z]+(/[A-Za-z][A-Za-z0-9]*)+\\.generated");
  // Exactly one namespace: "map::TileKey" fits, "app::map::TileKey" does not.
  static const std::regex cpp_type("[a-z]+::[A-Z][A-Za-z0-9]*");
  static const std::regex enum_value("[a-z]+([_-][a-z]+)*");
  check_keys("type " + name, declared,
             {"about", "cpp", "page", "oneOf", "refusal", "fields", "pageOptional", "const", "defaults", "open"});
  NamedType type;
  type.name = name;
  type.about = declared.value("about", "");
  type.cpp = declared.value("cpp", "");
  type.page = declared.value("page", "");
  // Counts the forms that give the type a content. With 0 the type must have page and is declared
  // elsewhere, 1 is the usual case, and 2 is refused, as is oneOf together with page.
  const int kinds = int(declared.contains("oneOf")) + int(declared.contains("fields"));
  if (kinds + int(declared.contains("page")) == 0 || kinds == 2 ||
      (declared.contains("oneOf") && declared.contains("page"))) {
    stop("commands.json: type " + name + " must be one of oneOf, fields (with or without page) or page");
  }
  if (!type.cpp.empty() && !std::regex_match(type.cpp, cpp_type)) {
    stop("commands.json: type " + name + " has a bad native type " + Json(type.cpp).dump());
  }
  if (declared.contains("page")) {
    // The page's command module imports only other generated modules.
    if (!std::regex_match(type.page, page_module)) {
      stop("commands.json: type " + name + " must name a generated page module, not " + Json(type.page).dump());
    }
    // With page alone there are no fields to make a struct from, so the C++ builders need the cpp
    // name to refer to.
    if (kinds == 0 && type.cpp.empty()) {
      stop("commands.json: type " + name + " is declared elsewhere and needs its native type");
    }
  }
  std::set<std::string> enumerators;
  for (const Json& value : declared.value("oneOf", Json::array())) {
    // Duplicates and keywords are tested on the snake_case form, since that becomes the
    // enumerator. Two different texts that end up as the same enumerator are refused as well. The
    // is_string test comes first because get would throw on another kind of value.
    if (!value.is_string() || !std::regex_match(value.get<std::string>(), enum_value) ||
        kKeywords.contains(snake_case(value.get<std::string>())) ||
        !enumerators.insert(snake_case(value.get<std::string>())).second) {
      stop("commands.json: type " + name + " has a bad value " + value.dump());
    }
    type.one_of.push_back(value.get<std::string>());
  }
  // An absent oneOf and an empty one both leave the loop without values; only the one that was
  // written down is an error.
  if (declared.contains("oneOf") && type.one_of.empty()) stop("commands.json: type " + name + " has no values");
  type.refusal = declared.value("refusal", "");
  // A refusal is the answer to an argument text outside the set, so it belongs to a generated
  // enumeration. Equal results of find and rfind allow at most one {}: "unknown mode {}" passes,
  // as does a text without it, while "{} or {}" stops.
  if (declared.contains("refusal") && (!type.is_enum() || !type.generated() || type.refusal.empty() ||
                                       type.refusal.find("{}") != type.refusal.rfind("{}"))) {
    stop("commands.json: type " + name + " has a bad refusal");
  }
  if (declared.contains("fields")) {
    type.fields = parse_members("type " + name, declared["fields"]);
    if (type.fields.empty()) stop("commands.json: type " + name + " has no fields");
    for (const Member& field : type.fields) {
      const TypeRef& inner = innermost(field.type);
      // Looks at the innermost type, so "bytes[]" is refused like "bytes".
      if (inner.base == "base64" || kReplyScalars.contains(inner.base)) {
        stop("commands.json: " + name + "." + field.key + " cannot be a " + inner.base);
      }
      // Scalars need no further check; what follows concerns named types only.
      if (kValueScalars.contains(inner.base)) continue;
      // A record of a page module of its own imports nothing there.
      if (!type.page.empty()) {
        stop("commands.json: " + name + "." + field.key + " must be a scalar in page module " + type.page);
      }
      const NamedType* named = known.find(inner.base);
      if (!named) stop("commands.json: " + name + "." + field.key + " is neither a scalar nor a type listed before it");
      // A generated record holds only what the contract generates.
      if (type.generated() && !named->generated()) {
        stop("commands.json: " + name + "." + field.key + " is a native type inside a generated record");
      }
    }
  }
  // Affects the page's interface alone, where ts_members adds an index signature; the C++ struct
  // and its writer are built without regard to it.
  type.open = declared.value("open", false);
  // Lists members the page's interface marks with a question mark. They must be among the fields,
  // and the C++ side is the same with or without them.
  for (const Json& key : declared.value("pageOptional", Json::array())) {
    if (!key.is_string() || !find_field(type, key.get<std::string>())) {
      stop("commands.json: type " + name + " lists a page-optional key it does not have: " + key.dump());
    }
    type.page_optional.insert(key.get<std::string>());
  }
  type.constants = declared.value("const", Json::object());
  type.defaults = declared.value("defaults", Json::object());
  // Constants and defaults share their rules. They need a generated type, because only its struct
  // and writer come from here; an enumeration with such keys stops at find_field, as it has no
  // fields.
  for (const auto& [what, values] : {std::pair{"constant", &type.constants}, std::pair{"default", &type.defaults}}) {
    if (!values->is_object() || (!values->empty() && !type.generated())) {
      stop("commands.json: type " + name + " has bad " + what + "s");
    }
    for (const auto& [key, value] : values->items()) {
      const Member* field = find_field(type, key);
      if (!field) stop("commands.json: type " + name + " has a " + what + " for a key it does not have: " + key);
      check_field_value(type, *field, value, what);
    }
  }
  return type;
}

// Reads the types one after another into a list that grows as it goes. Each is added only after it
// has been checked, so named_type sees its predecessors but not the type itself.
std::vector<NamedType> named_types(const Json& source) {
  static const std::regex type_name("[A-Z][A-Za-z0-9]*");
  CommandList known;
  const Json listed = source.value("types", Json::object());
  if (!listed.is_object()) stop("commands.json: types must be an object of name and type");
  for (const auto& [name, declared] : listed.items()) {
    if (!std::regex_match(name, type_name) || known.find(name)) {
      stop("commands.json: bad or duplicate type name " + Json(name).dump());
    }
    if (!declared.is_object()) stop("commands.json: type " + name + " must be an object");
    known.types.push_back(named_type(name, declared, known));
  }
  return known.types;
}

// Lets through what args_reader can read: a scalar, a native type, or a list of either, and a
// single text out of a generated set. "string[]" passes; "string[][]" and "u32{}" stop at the
// first test.
void check_arg(const CommandList& list, const std::string& command, const Member& arg) {
  const TypeRef& type = arg.type;
  // The form is tested first because a plain type has no element to look into.
  const bool list_of_plain = type.form == TypeRef::Form::list && type.element->form == TypeRef::Form::plain;
  if (type.form == TypeRef::Form::map || (type.form == TypeRef::Form::list && !list_of_plain)) {
    stop("commands.json: " + command + "." + arg.key + " must be a value or a list of values");
  }
  const std::string& base = innermost(type).base;
  if (kValueScalars.contains(base)) return;
  const NamedType* named = list.find(base);
  if (named && !named->generated()) return;  // read by the native side's own decoder
  // args_reader writes the refusal into the reader's failure path, so the type must have one. Its
  // conversion handles one text, hence no lists of a generated enumeration, and generated records
  // have no reader at all.
  if (named && named->is_enum() && !named->refusal.empty() && type.form == TypeRef::Form::plain) return;
  stop("commands.json: " + command + "." + arg.key +
       " must be a scalar, a type with a native type, or a text out of a fixed set with its refusal");
}

// Replies may be nested lists, maps and generated records, unlike arguments, because
// json_expression can write them at any depth.
void check_reply(const CommandList& list, const CommandRow& row) {
  const TypeRef& reply = row.reply;
  // null and bytes stand only for a whole reply. "bytes[]" does not match here, as a list's own
  // base is empty, and is refused below by its innermost type.
  if (kReplyScalars.contains(reply.base) && reply.form == TypeRef::Form::plain) {
    if (reply.optional) stop("commands.json: the reply of " + row.name + " cannot be an optional " + reply.base);
    return;
  }
  const TypeRef& inner = innermost(reply);
  if (inner.base == "base64" || kReplyScalars.contains(inner.base)) {
    stop("commands.json: the reply of " + row.name + " cannot hold a " + inner.base);
  }
  // A json reply can already be null, so an optional one would give null two meanings.
  if (inner.base == "json" && (reply.form != TypeRef::Form::plain || reply.optional)) {
    stop("commands.json: the reply of " + row.name + " is any JSON value, null included, or holds none");
  }
  if (!kValueScalars.contains(inner.base) && !list.find(inner.base)) {
    stop("commands.json: the reply of " + row.name + " has an unknown type " + inner.base);
  }
}

// The payload becomes the template argument of PageEvent and is named in the page's typings, so it
// must be a record that is generated for both sides.
std::vector<EventRow> event_rows(const Json& source, const CommandList& list) {
  static const std::regex event_name("[a-z]+(-[a-z]+)*");
  std::vector<EventRow> events;
  std::set<std::string> seen;
  for (const Json& e : source.value("events", Json::array())) {
    check_keys("an event", e, {"name", "payload", "about"});
    // A missing name or payload turns into an empty text, which then fails the name pattern or the
    // lookup, so neither needs a test of its own.
    EventRow row{e.value("name", ""), e.value("payload", ""), e.value("about", "")};
    if (!std::regex_match(row.name, event_name) || !seen.insert(row.name).second) {
      stop("commands.json: bad or duplicate event name " + Json(row.name).dump());
    }
    const NamedType* payload = list.find(row.payload);
    if (!payload || !payload->is_record() || !payload->generated()) {
      stop("commands.json: the payload of event " + row.name + " must be a generated record");
    }
    events.push_back(row);
  }
  return events;
}

// --- C++ -------------------------------------------------------------------------

std::string cpp_arg_type(const CommandList& list, const TypeRef& type) {
  // Looked up before kCppScalars, so json takes its argument type from here. A base64 argument is
  // a view, so the text it points into must outlive the argument struct.
  static const std::map<std::string, std::string> arg_scalars{{"base64", "std::string_view"}, {"json", "json::Json"}};
  const std::string& base = innermost(type).base;
  std::string out;
  if (arg_scalars.contains(base)) {
    out = arg_scalars.at(base);
  } else if (kCppScalars.contains(base)) {
    out = kCppScalars.at(base);
  } else {
    // Not null, because check_arg has refused names that are not in the list.
    const NamedType* named = list.find(base);
    out = named->generated() ? "contract::" + base : named->cpp;
  }
  // One level is enough, since check_arg refuses maps and nested lists. Whether the argument is
  // optional is left to args_reader, which wraps the type itself.
  return type.form == TypeRef::Form::list ? "std::vector<" + out + ">" : out;
}

// One pass over the values builds the enumerators, the array of them and the switch that gives
// their texts, so the three cannot drift apart. For "fast" and "slow" the array has size 2. The
// generated enum_text ends in std::unreachable, so it must be given a listed enumerator.
std::string enum_cpp(const NamedType& type) {
  std::string values, cases, all;
  for (const std::string& value : type.one_of) {
    const std::string enumerator = type.name + "::" + snake_case(value);
    values += (values.empty() ? "" : ", ") + snake_case(value);
    all += (all.empty() ? "" : ", ") + enumerator;
    cases += "    case " + enumerator + ":\n      return " + literal(value) + ";\n";
  }
  const std::string about = type.about.empty() ? "" : "// " + type.about + "\n";
  return about + "enum class " + type.name + " { " + values + " };\n\ntemplate <>\nstruct EnumValues<" + type.name +
         "> {\n  static constexpr std::array<" + type.name + ", " + std::to_string(type.one_of.size()) + "> all{{" +
         all + "}};\n};\n\nconstexpr std::string_view enum_text(" + type.name + " value) {\n  switch (value) {\n" +
         cases + "  }\n  std::unreachable();\n}\n\n";
}

// Writes a struct with the members that are held, preceded by its named string constants. A
// constant member gets no place in the struct; writers_cpp puts it into the JSON.
std::string record_cpp(const CommandList& list, const NamedType& type) {
  std::string constants, members;
  for (const auto& [key, value] : type.constants.items()) {
    // Other constants get no name, as the writer spells their value out directly.
    if (value.is_string()) {
      constants += "inline constexpr std::string_view " + constant_name(type, key) + " = " +
                   literal(value.get<std::string>()) + ";\n";
    }
  }
  for (const Member& field : held_fields(type)) {
    // Empty braces start numbers at zero, flags at false and optionals empty, so no member is left
    // uninitialized.
    std::string initial = "{}";
    if (type.defaults.contains(field.key)) {
      const Json& value = type.defaults[field.key];
      // A string default gets a named constant of its own and the member starts from it. A number
      // or flag goes in as written: a default of 5 gives {5}.
      if (value.is_string()) {
        constants += "inline constexpr std::string_view " + constant_name(type, field.key) + " = " +
                     literal(value.get<std::string>()) + ";\n";
        initial = "{" + constant_name(type, field.key) + "}";
      } else {
        initial = "{" + value.dump() + "}";
      }
    }
    members += "  " + cpp_value_type(list, field.type) + " " + snake_from_camel(field.key) + initial + ";\n";
  }
  const std::string about = type.about.empty() ? "" : "// " + type.about + "\n";
  return constants + (constants.empty() ? "" : "\n") + about + "struct " + type.name + " {\n" + members +
         "  bool operator==(const " + type.name + "&) const = default;\n};\n\n";
}

// Types keep the list's order, so a struct comes after those it holds. The events come last
// because each names its payload's struct.
std::string types_cpp(const CommandList& list) {
  std::string body, events;
  bool holds_json = false;
  for (const NamedType& type : list.types) {
    if (!type.generated()) continue;
    if (type.is_enum()) body += enum_cpp(type);
    if (type.is_record()) {
      body += record_cpp(list, type);
      // Decides whether the header includes the JSON library; the innermost type is tested so that
      // "json[]" counts too.
      for (const Member& field : type.fields) holds_json = holds_json || innermost(field.type).base == "json";
    }
  }
  for (const EventRow& event : list.events) {
    // Hyphens cannot stand in a C++ name, so the event's name passes through snake_case for the
    // constant, while the literal keeps the exact text.
    events += (event.about.empty() ? "" : "// " + event.about + "\n") + "inline constexpr PageEvent<" + event.payload +
              "> k" + pascal_from_snake(snake_case(event.name)) + "Event{" + literal(event.name) + "};\n";
  }
  // The order inside the text matters: the EnumValues template must stand before the
  // specializations in the body, and PageEvent before the event constants.
  return "// " + banner("commands.json") + R"(
#pragma once
// The contract's own types as plain values: each text out of a fixed set as
// an enumeration, each record the commands answer with or an event carries
// as a struct (members in their JSON order, named in snake_case; a constant
// member is written, never held), and the events with their payloads.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
)" + (holds_json ? "\n#include \"platform/json_io.h\"\n" : "") +
         R"(
namespace vrl::contract {

// Each enumeration's values, in their listed order.
template <typename E>
struct EnumValues;

)" + body +
         R"(// The value whose text is exactly `text`.
template <typename E>
constexpr std::optional<E> enum_from_text(std::string_view text) {
  for (E value : EnumValues<E>::all) {
    if (enum_text(value) == text) return value;
  }
  return std::nullopt;
}

// An event the program pushes to the page, and the record it carries.
template <typename Payload>
struct PageEvent {
  std::string_view name;
};

)" + events +
         R"(
}  // namespace vrl::contract
)";
}

// Writes one record_json overload for each generated record. Following the list's order puts the
// writer of a nested record before the writer that calls it.
std::string writers_cpp(const CommandList& list) {
  std::string body;
  for (const NamedType& type : list.types) {
    if (!type.generated() || !type.is_record()) continue;
    body +=
        "inline json::Json record_json(const " + type.name + "& record) {\n  json::Json out = json::Json::object();\n";
    for (const Member& field : type.fields) {
      const std::string target = "  out[" + literal(field.key) + "] = ";
      // The struct has no such member, so the value comes from the named constant or, when it is
      // not a string, is spelled out in the writer.
      if (type.constants.contains(field.key)) {
        const Json& value = type.constants[field.key];
        body +=
            target + (value.is_string() ? "std::string(" + constant_name(type, field.key) + ")" : value.dump()) + ";\n";
      } else {
        // The qualifier is empty because these writers stand in the same namespace as the json_
        // helpers.
        body += target + json_expression(list, field.type, "record." + snake_from_camel(field.key), "") + ";\n";
      }
    }
    body += "  return out;\n}\n\n";
  }
  return "// " + banner("commands.json") + R"(
#pragma once
// The JSON writers of the contract's records: members in their declared
// order, an absent optional and a number that is not finite as null.
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "contract/command_types.h"
#include "platform/json_io.h"

namespace vrl::contract {

inline json::Json json_number(double value) { return std::isfinite(value) ? json::Json(value) : json::Json(nullptr); }

template <typename T, typename Write>
json::Json json_optional(const std::optional<T>& value, Write write) {
  return value ? write(*value) : json::Json(nullptr);
}

template <typename T, typename Write>
json::Json json_list(const std::vector<T>& values, Write write) {
  json::Json out = json::Json::array();
  for (const T& value : values) out.push_back(write(value));
  return out;
}

// In ascending byte order of the keys.
template <typename T, typename Write>
json::Json json_map(const std::map<std::string, T>& values, Write write) {
  json::Json out = json::Json::object();
  for (const auto& [key, value] : values) out[key] = write(value);
  return out;
}

)" + body +
         R"(}  // namespace vrl::contract
)";
}

// The struct, its reader and the handler's parameter all take the name from here and must agree.
std::string args_struct(const CommandRow& c) { return pascal_from_snake(c.name) + "Args"; }

// Without arguments the handler takes the context alone, which lets rows_cpp put it into the table
// directly.
std::string handler_declaration(const CommandRow& c) {
  return "CommandResult " + c.name + "(CommandContext& context" +
         (c.args.empty() ? "" : ", " + args_struct(c) + " args") + ");\n\n";
}

// A generated text out of a fixed set is read as a text, then refused with
// its own text once every argument has been read.
std::string args_reader(const CommandList& list, const CommandRow& c) {
  const std::string name = args_struct(c);
  std::string members, reads, conversions;
  for (const Member& arg : c.args) {
    const std::string member = snake_from_camel(arg.key);
    const std::string read_kind = arg.type.optional ? "optional" : "required";
    // A list's own base is empty, so the lookup finds nothing and the list is read whole by its
    // vector type. Only a single text of a generated enumeration takes the longer way below.
    const NamedType* named = list.find(arg.type.base);
    const std::string type = cpp_arg_type(list, arg.type);
    members += "  " + (arg.type.optional ? "std::optional<" + type + ">" : type) + " " + member + "{};\n";
    if (!named || !named->generated()) {
      reads += "  out." + member + " = read." + read_kind + "<" + type + ">(" + literal(arg.key) + ");\n";
      continue;
    }
    const std::string text = member + "_text";
    reads += "  const auto " + text + " = read." + read_kind + "<std::string>(" + literal(arg.key) + ");\n";
    // Splits the refusal around its {} and puts the text received in between. "unknown mode {}"
    // splits at 13, leaving "unknown mode " in front and an empty text behind. Without {} the
    // refusal is used as it stands.
    const std::size_t at = named->refusal.find("{}");
    const std::string value = arg.type.optional ? "*" + text : text;
    const std::string refusal = at == std::string::npos ? "std::string(" + literal(named->refusal) + ")"
                                                        : literal(named->refusal.substr(0, at)) + " + " + value +
                                                              " + " + literal(named->refusal.substr(at + 2));
    // The converted value gets a name of its own, made from the member's, so that several
    // conversions can stand in one reader.
    const std::string convert = "auto " + member + "_value = contract::enum_from_text<" + type + ">(" + value +
                                ");\n  if (!" + member + "_value) return fail(" + refusal + ");\n  out." + member +
                                " = *" + member + "_value;\n";
    // An optional argument that was left out skips the conversion, and its member stays empty
    // instead of being refused.
    conversions += arg.type.optional ? "  if (" + text + ") {\n  " + convert + "  }\n" : "  " + convert;
  }
  // The error test stands between reads and conversions, because a required text can be converted
  // only once it is known to have been read.
  return "struct " + name + " {\n" + members + "};\n\ninline Result<" + name + "> read_" + c.name +
         "_args(const CommandArgs& args) {\n  ArgReader read(args);\n  " + name + " out;\n" + reads +
         "  if (read.error()) return fail(*read.error());\n" + conversions + "  return out;\n}\n\n";
}

std::string contract_cpp(const CommandList& list) {
  std::string values, body;
  for (const NamedType& type : list.types) {
    // Tests for values and not for generated(), so an enumeration with a native type gets its
    // array here too.
    if (type.one_of.empty()) continue;
    std::string items;
    for (const std::string& value : type.one_of) items += (items.empty() ? "" : ", ") + literal(value);
    values += "inline constexpr std::array<std::string_view, " + std::to_string(type.one_of.size()) + "> k" +
              type.name + "Values{{" + items + "}};\n";
  }
  // The struct and reader come before the handler's declaration, which takes the struct by value.
  for (const CommandRow& c : list.served) {
    body += "// " + c.name + "\n";
    if (!c.args.empty()) body += args_reader(list, c);
    body += handler_declaration(c);
  }
  return "// " + banner("commands.json") + R"(
#pragma once
// Each command's arguments as its handler receives them, their reader and
// the handler's declaration. Arguments are read in their listed order and the
// first refusal is the command's answer. Each handler is defined beside its
// subsystem and writes its reply with the contract's writers
// (contract/command_types_json.h); the table in command_rows.h refers to
// every one, so a command without a handler does not link.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_arg_types.h"
#include "app/command_dispatcher.h"
#include "contract/command_types.h"

namespace vrl::app::commands {

// The values of each text out of a fixed set, in their listed order.
)" + values +
         "\n" + body + R"(}  // namespace vrl::app::commands
)";
}

// Table entries have one shape, a function of the context. A command with arguments therefore gets
// a read_then_ wrapper, which answers with the reader's refusal or moves the arguments into the
// handler. "open_map" is entered as read_then_open_map if it has arguments and as open_map if not.
std::string rows_cpp(const CommandList& list) {
  std::string runs, rows;
  for (const CommandRow& c : list.served) {
    std::string run = c.name;
    if (!c.args.empty()) {
      run = "read_then_" + c.name;
      runs += "inline CommandResult " + run + "(CommandContext& context) {\n  auto args = read_" + c.name +
              "_args(context.args);\n  if (!args) return fail(args.error());\n  return " + c.name +
              "(context, std::move(*args));\n}\n\n";
    }
    // The handling goes straight into an enumerator's name; command_list has let only sync and
    // task through.
    rows += "    {" + literal(c.name) + ", Handling::" + c.handling + ", " + run + "},\n";
  }
  // The array's size is taken from the same list as its rows, so the two match.
  return "// " + banner("commands.json") + R"(
#pragma once
// The program's command table: each command's arguments are read, then its
// handler runs with them.
#include <array>
#include <utility>

#include "contract/command_contract.h"

namespace vrl::app::commands {

)" + runs +
         R"(inline constexpr std::array<CommandEntry, )" + std::to_string(list.served.size()) + R"(> kCommandEntries{{
)" + rows +
         R"(}};

}  // namespace vrl::app::commands
)";
}

// Uses only standard headers, so the names can be included without the dispatcher. False means
// sync, the one other handling command_list accepts.
std::string names_cpp(const CommandList& list) {
  std::string rows;
  for (const CommandRow& c : list.served) {
    rows += "    {" + literal(c.name) + ", " + (c.handling == "task" ? "true" : "false") + "},\n";
  }
  return "// " + banner("commands.json") + R"(
#pragma once

#include <array>
#include <string_view>

namespace vrl::contract {

struct CommandNameRow {
  std::string_view name;
  bool task;  // run as a command task, else synchronously
};

// Every command the program serves; the page may call only these.
inline constexpr std::array<CommandNameRow, )" +
         std::to_string(list.served.size()) + R"(> kServedCommands{{
)" + rows +
         R"(}};

}  // namespace vrl::contract
)";
}

// --- page ---------------------------------------------------------------------

// `argument` types are what the page sends; the others what it receives.
std::string ts_type(const TypeRef& type, bool argument) {
  // The number scalars share the page's one number type. A base not listed here is the name of a
  // declared type and is used unchanged.
  static const std::map<std::string, std::string> scalars{
      {"string", "string"}, {"base64", "string"}, {"flag", "boolean"},    {"number", "number"},
      {"i32", "number"},    {"u32", "number"},    {"u64", "number"},      {"i64", "number"},
      {"json", "unknown"},  {"null", "null"},     {"bytes", "Uint8Array"}};
  std::string out;
  switch (type.form) {
    case TypeRef::Form::plain:
      out = scalars.contains(type.base) ? scalars.at(type.base) : type.base;
      break;
    case TypeRef::Form::list:
      // An argument list is readonly, so the page can also pass one it may not change. Elements
      // are not optional, as parse_type refuses that; otherwise the brackets would bind to the
      // null alone in "string | null[]".
      out = (argument ? "readonly " : "") + ts_type(*type.element, argument) + "[]";
      break;
    case TypeRef::Form::map:
      out = "Record<string, " + ts_type(*type.element, argument) + ">";
      break;
  }
  // Added last, so it applies to the whole type: "string[]?" becomes "string[] | null".
  if (type.optional && out != "unknown") out += " | null";  // any JSON value is null already
  return out;
}

// An optional argument may be left out or null. An optional member of a record is always present
// and may be null, as the C++ writer puts null for an absent value, so there the question mark
// comes from page_optional instead.
std::string ts_members(const std::vector<Member>& members, bool argument, const std::string& indent,
                       const NamedType* record = nullptr) {
  std::string out;
  for (const Member& m : members) {
    const bool absent = argument ? m.type.optional : record && record->page_optional.contains(m.key);
    std::string type = ts_type(m.type, argument);
    // The JSON text of a constant serves as a literal type, so the page can tell records apart by
    // it.
    if (record && record->constants.contains(m.key)) type = record->constants[m.key].dump();
    out += indent + m.key + (absent ? "?" : "") + ": " + type + ";\n";
  }
  // The value type is unknown because the named members must also conform to the index signature.
  if (record && record->open) out += indent + "[key: string]: unknown;\n";
  return out;
}

std::string jsdoc(const std::string& about, const std::string& indent) {
  return about.empty() ? "" : indent + "/** " + about + " */\n";
}

std::string record_ts(const NamedType& type) {
  return "\n" + jsdoc(type.about, "") + "export interface " + type.name + " {\n" +
         ts_members(type.fields, false, "  ", &type) + "}\n";
}

// The records declared in a page module of their own, where a layer below
// the bridge can import them.
Outputs page_modules_ts(const CommandList& list, const fs::path& src) {
  // Several records can name the same module; their texts are joined in list order under one
  // banner.
  std::map<std::string, std::string> modules;
  for (const NamedType& type : list.types) {
    // A type with page but without fields is declared in a module made elsewhere, so it is left
    // out here and only imported by commands_ts.
    if (!type.page.empty() && type.is_record()) modules[type.page] += record_ts(type);
  }
  Outputs outputs;
  for (const auto& [module, records] : modules) {
    outputs[src / (module + ".ts")] = "// " + banner("commands.json") + "\n" + records;
  }
  return outputs;
}

// Each type goes one of three ways: imported from its page module, written as a union of texts, or
// written as an interface. Commands and events then refer to them by name.
std::string commands_ts(const CommandList& list) {
  std::map<std::string, std::vector<std::string>> imports;
  std::string served, types, args, replies, event_names, payloads;
  for (const NamedType& type : list.types) {
    if (!type.page.empty()) {
      // Collected by module first, so each module gives one import line; the map's sorted keys
      // keep the lines in a stable order.
      imports[type.page].push_back(type.name);
    } else if (type.is_enum()) {
      std::string values;
      for (const std::string& v : type.one_of) values += (values.empty() ? "" : " | ") + literal(v);
      types += "\n" + jsdoc(type.about, "") + "export type " + type.name + " = " + values + ";\n";
    } else {
      types += record_ts(type);
    }
  }
  std::string import_lines;
  for (const auto& [module, names] : imports) {
    std::string list_text;
    for (const std::string& name : names) list_text += (list_text.empty() ? "" : ", ") + name;
    // Module paths are relative to src and this text is placed in src/bridge, hence the one step
    // up.
    import_lines += "import type { " + list_text + " } from '../" + module + "';\n";
  }
  for (const CommandRow& c : list.served) {
    served += "  " + literal(c.name) + ",\n";
    // Record<string, never> refuses any key, whereas an empty object type would accept nearly
    // everything.
    args += "  " + c.name + ": " +
            (c.args.empty() ? "Record<string, never>" : "{\n" + ts_members(c.args, true, "    ") + "  }") + ";\n";
    // The command name needs no quotes, as its pattern makes it a valid identifier; event names
    // may hold hyphens and are quoted below.
    replies += jsdoc(c.about, "  ") + "  " + c.name + ": " + ts_type(c.reply, false) + ";\n";
  }
  for (const EventRow& e : list.events) {
    event_names += "  " + literal(e.name) + ",\n";
    payloads += jsdoc(e.about, "  ") + "  " + literal(e.name) + ": " + e.payload + ";\n";
  }
  return "// " + banner("commands.json") + "\n" + import_lines + R"(
/** Every command the desktop program serves. */
export const NATIVE_SERVED_COMMANDS = [
)" + served +
         R"(] as const;

export type NativeCommandName = (typeof NATIVE_SERVED_COMMANDS)[number];
)" + types +
         R"(
/** Each command's arguments; an optional one may be left out or null. */
export interface NativeCommandArgs {
)" + args +
         R"(}

/** Each command's reply. */
export interface NativeCommandReplies {
)" + replies +
         R"(}

/** The events the desktop program pushes to the page. */
export const NATIVE_EVENTS = [
)" + event_names +
         R"(] as const;

export type NativeEventName = (typeof NATIVE_EVENTS)[number];

/** What each event carries. */
export interface NativeEventPayloads {
)" + payloads +
         R"(}

/** What carries a command to the program and back, untyped: the bridge's invoke, or a test's stand-in. */
export type NativeCommandTransport = (command: NativeCommandName, args: Record<string, unknown>) => Promise<unknown>;

/** Calls a command with its arguments; resolves with its reply, or rejects with the program's failure. */
export function invokeNativeCommand<C extends NativeCommandName>(
  transport: NativeCommandTransport,
  command: C,
  args: NativeCommandArgs[C],
): Promise<NativeCommandReplies[C]> {
  return transport(command, args) as Promise<NativeCommandReplies[C]>;
}
)";
}

}  // namespace

// The pointer leads into types and is lost once that vector grows, so it must not be kept while
// types are being added. Scalars are not in the list and give null.
const NamedType* CommandList::find(const std::string& name) const {
  for (const NamedType& type : types) {
    if (type.name == name) return &type;
  }
  return nullptr;
}

// Peels the spelling from its end: first one question mark, then one pair of brackets, and the
// rest by calling itself. "u32[]?" is an optional list of u32, while "u32?[]" stops because its
// elements would be optional.
TypeRef parse_type(const std::string& where, const Json& text) {
  static const std::regex word("[A-Za-z][A-Za-z0-9]*");
  if (!text.is_string()) stop("commands.json: " + where + " must be given as a text");
  std::string spelled = text.get<std::string>();
  const bool optional = spelled.ends_with("?");
  if (optional) spelled.pop_back();
  TypeRef type;
  if (spelled.ends_with("[]") || spelled.ends_with("{}")) {
    type.form = spelled.ends_with("[]") ? TypeRef::Form::list : TypeRef::Form::map;
    // A type cannot hold itself by value, so the element is behind a pointer; being const, it can
    // be shared between copies.
    type.element = std::make_shared<const TypeRef>(parse_type(where, Json(spelled.substr(0, spelled.size() - 2))));
    if (type.element->optional) stop("commands.json: " + where + " cannot hold optional values");
  } else {
    type.base = spelled;
    // Checks the spelling only. Whether the name exists is decided by named_type, check_arg and
    // check_reply. An empty text or a second question mark fails here too.
    if (!std::regex_match(type.base, word)) stop("commands.json: " + where + " has a bad type " + text.dump());
  }
  type.optional = optional;
  return type;
}

// Serves both a record's fields and a command's arguments. The key pattern makes each key usable
// as a member name on the page without quotes.
std::vector<Member> parse_members(const std::string& where, const Json& object) {
  static const std::regex key_name("[a-z][A-Za-z0-9_]*");
  if (!object.is_object()) stop("commands.json: " + where + " must be an object of key and type");
  std::vector<Member> members;
  for (const auto& [key, type] : object.items()) {
    if (!std::regex_match(key, key_name)) stop("commands.json: " + where + " has a bad key " + Json(key).dump());
    members.push_back({key, parse_type(where + "." + key, type)});
  }
  return members;
}

// Returns a list that has passed the checks or stops; both output functions start from it.
CommandList command_list(const fs::path& dir) {
  const Json source = read_json(dir / "commands.json");
  static const std::regex snake("[a-z]+(_[a-z]+)*");
  check_keys("the table", source, {"about", "typeLanguage", "types", "commands", "events"});
  CommandList list;
  // Filled in before the commands are read, because check_arg, check_reply and event_rows search
  // list for named types.
  list.types = named_types(source);
  std::set<std::string> seen;
  // Tests for the key first: indexing a const JSON object with a missing key is not allowed.
  if (!source.contains("commands") || !source["commands"].is_array() || source["commands"].empty()) {
    stop("commands.json: commands must be a non-empty list");
  }
  for (const Json& c : source["commands"]) {
    check_keys("a command", c, {"name", "handling", "args", "reply", "about"});
    // Missing texts become empty and are refused by the name pattern or the handling test below.
    CommandRow row{c.value("name", ""), c.value("handling", ""), {}, {}, c.value("about", "")};
    if (!std::regex_match(row.name, snake)) stop("commands.json: bad command name " + Json(row.name).dump());
    if (!seen.insert(row.name).second) stop("commands.json: duplicate command " + row.name);
    if (row.handling != "sync" && row.handling != "task") {
      stop("commands.json: command " + row.name + " must be handled \"sync\" or \"task\"");
    }
    // Both must be written down even when there is nothing to say: a command without arguments has
    // "args": {} and one without an answer replies "null".
    if (!c.contains("args") || !c.contains("reply"))
      stop("commands.json: command " + row.name + " needs args and reply");
    row.args = parse_members("command " + row.name, c["args"]);
    for (const Member& arg : row.args) check_arg(list, row.name, arg);
    row.reply = parse_type("the reply of " + row.name, c["reply"]);
    check_reply(list, row);
    list.served.push_back(row);
  }
  list.events = event_rows(source, list);
  return list;
}

// Spells the type of a held value, working inwards and putting the optional outermost: "u32[]{}?"
// becomes std::optional<std::map<std::string, std::vector<std::uint32_t>>>. The base must be in
// kCppScalars or in the list; null, bytes and base64 are neither.
std::string cpp_value_type(const CommandList& list, const TypeRef& type) {
  std::string out;
  switch (type.form) {
    case TypeRef::Form::plain:
      if (kCppScalars.contains(type.base)) {
        out = kCppScalars.at(type.base);
      } else {
        const NamedType* named = list.find(type.base);
        out = named->generated() ? "contract::" + type.base : named->cpp;
      }
      break;
    case TypeRef::Form::list:
      out = "std::vector<" + cpp_value_type(list, *type.element) + ">";
      break;
    case TypeRef::Form::map:
      out = "std::map<std::string, " + cpp_value_type(list, *type.element) + ">";
      break;
  }
  return type.optional ? "std::optional<" + out + ">" : out;
}

// Builds the C++ expression that turns value into JSON, one helper call with a lambda for each
// level. For "u32[]?" and record.sizes it gives json_optional around record.sizes, whose lambda
// calls json_list on item, whose lambda returns json::Json(item_). The qualifier goes before the
// contract's helpers, for callers outside their namespace.
std::string json_expression(const CommandList& list, const TypeRef& type, const std::string& value,
                            const std::string& qualifier) {
  // Each level's element under its own name, so that no lambda's shadows another's.
  const auto item = [&](const TypeRef& element) {
    // The first lambda's parameter is item, the next item_, then item__, each made from the name
    // one level out.
    const std::string name = value.starts_with("item") ? value + "_" : std::string("item");
    return "[](const auto& " + name + ") { return " + json_expression(list, element, name, qualifier) + "; }";
  };
  if (type.optional) {
    // The copy with the flag cleared makes the call go on to the type itself; with the flag still
    // set it would call itself without end.
    TypeRef present = type;
    present.optional = false;
    return qualifier + "json_optional(" + value + ", " + item(present) + ")";
  }
  switch (type.form) {
    case TypeRef::Form::list:
      return qualifier + "json_list(" + value + ", " + item(*type.element) + ")";
    case TypeRef::Form::map:
      return qualifier + "json_map(" + value + ", " + item(*type.element) + ")";
    case TypeRef::Form::plain:
      break;
  }
  // Must come before the general scalar case, which would write a value that is not finite without
  // turning it into null.
  if (type.base == "number") return qualifier + "json_number(" + value + ")";
  if (is_scalar(type)) return "json::Json(" + value + ")";
  const NamedType* named = list.find(type.base);
  if (!named->generated()) return "reply_json(" + value + ")";  // the native side's own writer
  if (named->is_enum()) return "json::Json(std::string(" + qualifier + "enum_text(" + value + ")))";
  return qualifier + "record_json(" + value + ")";
}

// The table is read and checked in full before the first text is built, so a faulty table yields
// no outputs at all.
Outputs command_cpp_outputs(const fs::path& dir, const fs::path& under) {
  const CommandList list = command_list(dir);
  return {
      {under / "command_names.h", names_cpp(list)},        {under / "command_types.h", types_cpp(list)},
      {under / "command_types_json.h", writers_cpp(list)}, {under / "command_contract.h", contract_cpp(list)},
      {under / "command_rows.h", rows_cpp(list)},
  };
}

// Starts with the page modules and adds the bridge's module, which imports from them, so the two
// sets belong together and come from the same list.
Outputs command_ts_outputs(const fs::path& dir, const fs::path& src) {
  const CommandList list = command_list(dir);
  Outputs outputs = page_modules_ts(list, src);
  outputs[src / "bridge" / "nativeCommands.generated.ts"] = commands_ts(list);
  return outputs;
}

}  // namespace gen

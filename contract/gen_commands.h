#pragma once
// The command contract (contract/commands.json): its small type language,
// the commands with their arguments and replies, and the events the program
// pushes to the page; with the headers and the page module made from it.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "contract/gen_common.h"

namespace gen {

// A type of the type language: a scalar or a named type, a list or a map of
// a type, possibly optional.
struct TypeRef {
  enum class Form { plain, list, map };
  Form form = Form::plain;
  std::string base;                        // plain: the scalar or the named type
  std::shared_ptr<const TypeRef> element;  // list and map: what they hold
  bool optional = false;
};

struct Member {
  std::string key;
  TypeRef type;
};

struct NamedType {
  std::string name;
  std::string about;
  // A type the native side declares itself (and reads or writes itself);
  // without one the contract generates it on both sides.
  std::string cpp;
  // The generated page module that declares it: made from a table of its
  // own, or, for a record listed here, from its fields.
  std::string page;
  std::vector<std::string> one_of;  // a text out of a fixed set
  // The failure when an argument is a text out of the set; "{}" is the text.
  std::string refusal;
  std::vector<Member> fields;  // a record, in JSON order
  std::set<std::string> page_optional;
  Json constants;     // members with one fixed value: written, never held
  Json defaults;      // the native side's starting values
  bool open = false;  // the page may meet further members

  bool is_enum() const { return !one_of.empty(); }
  bool is_record() const { return !fields.empty(); }
  bool generated() const { return cpp.empty(); }
};

struct CommandRow {
  std::string name, handling;
  std::vector<Member> args;  // in the order they are read
  TypeRef reply;
  std::string about;
};

struct EventRow {
  std::string name;
  std::string payload;  // a generated record
  std::string about;
};

struct CommandList {
  std::vector<NamedType> types;
  std::vector<CommandRow> served;
  std::vector<EventRow> events;

  const NamedType* find(const std::string& name) const;
};

// Reads and checks the whole table.
CommandList command_list(const fs::path& dir);

// "string?", "ModCandidate[]", "string{}"; `where` names it in a failure.
TypeRef parse_type(const std::string& where, const Json& text);
std::vector<Member> parse_members(const std::string& where, const Json& object);

// The C++ spelling of a value of `type` outside namespace vrl::contract, as a
// generated record member or reply holds it.
std::string cpp_value_type(const CommandList& list, const TypeRef& type);

// A C++ expression that writes `value` (of `type`) as a json::Json; the
// writer helpers are named with `qualifier` ("contract::" outside the
// contract's namespace).
std::string json_expression(const CommandList& list, const TypeRef& type, const std::string& value,
                            const std::string& qualifier);

Outputs command_cpp_outputs(const fs::path& dir, const fs::path& under);
Outputs command_ts_outputs(const fs::path& dir, const fs::path& src);

}  // namespace gen

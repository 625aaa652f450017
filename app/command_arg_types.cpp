/*
 * Turns a JSON string into a pregen document kind, or refuses it with an error that lists the
 * accepted names, built from the table of kinds so that a new kind appears there by itself.
 */
#include "app/command_arg_types.h"

#include <string>

namespace vrl::json {

ValueResult<pregen::PregenDocumentKind> ValueReader<pregen::PregenDocumentKind>::read(const Json& v) {
  if (!v.is_string()) return refused("invalid type: " + found_value(v) + ", expected variant identifier");
  const std::string& name = v.get_ref<const std::string&>();
  if (auto kind = pregen::kind_from_json_name(name)) return *kind;
  std::string expected;
  for (pregen::PregenDocumentKind kind : pregen::kPregenDocumentKinds) {
    expected += expected.empty() ? "`" : ", `";
    expected += pregen::kind_json_name(kind);
    expected += "`";
  }
  return refused("unknown variant `" + name + "`, expected one of " + expected);
}

}  // namespace vrl::json

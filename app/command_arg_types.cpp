#include "app/command_arg_types.h"

#include <string>

namespace vrl::app {

Result<pregen::PregenDocumentKind> ArgDecoder<pregen::PregenDocumentKind>::decode(const json::Json& v) {
  if (!v.is_string()) return fail(invalid_type(v, "variant identifier"));
  const std::string& name = v.get_ref<const std::string&>();
  if (auto kind = pregen::kind_from_json_name(name)) return *kind;
  std::string expected;
  for (pregen::PregenDocumentKind kind : pregen::kPregenDocumentKinds) {
    expected += expected.empty() ? "`" : ", `";
    expected += pregen::kind_json_name(kind);
    expected += "`";
  }
  return fail("unknown variant `" + name + "`, expected one of " + expected);
}

Result<pregen::ChunkCoordinate> ArgDecoder<pregen::ChunkCoordinate>::decode(const json::Json& v) {
  return pregen::chunk_coordinate_from_json(v);
}

Result<wg::StackNumericChange> ArgDecoder<wg::StackNumericChange>::decode(const json::Json& v) {
  return wg::stack_change_from_json(v);
}

}  // namespace vrl::app

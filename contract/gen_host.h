#pragma once
// The console host's contract (contract/host_commands.json) and the header
// made from it.
#include "contract/gen_common.h"

namespace gen {

Outputs host_cpp_outputs(const fs::path& dir, const fs::path& under);

}  // namespace gen

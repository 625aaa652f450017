#pragma once
// Every thread of ours carries a name, so a debugger or `top -H` shows what
// it is doing. Linux keeps at most 15 characters.
#include <string_view>

namespace vrl::shell {

void name_current_thread(std::string_view name);

}  // namespace vrl::shell

#pragma once

#include <string_view>

namespace pelmora::shell {

// The user script that gives the page its bridge to the shell.
extern const std::string_view BRIDGE_SCRIPT;

}  // namespace pelmora::shell

#pragma once
// Who may reach the core through the ipc scheme: only the app's own view, at the app's own
// origin, and only by POST (a CORS preflight is answered, every other method refused).

#include <string_view>

#include "commands.hpp"

namespace pelmora::shell {

enum class IpcGate { Call, Preflight, Forbidden, MethodNotAllowed };

// headers: lower-case names, as the scheme handler reads them.
IpcGate ipc_gate(bool from_own_view, std::string_view method, const commands::Headers& headers);

}  // namespace pelmora::shell

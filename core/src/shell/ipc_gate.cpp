/*
 * Sorts an IPC request by sender before method, so a missing or different origin is Forbidden even
 * for OPTIONS; the origin must match PAGE_ORIGIN exactly.
 */
#include "shell/ipc_gate.hpp"

#include "shell/context.hpp"

namespace pelmora::shell {

IpcGate ipc_gate(bool from_own_view, std::string_view method, const commands::Headers& headers) {
  const auto origin = headers.find("origin");
  if (!from_own_view || origin == headers.end() || origin->second != PAGE_ORIGIN) return IpcGate::Forbidden;
  if (method == "OPTIONS") return IpcGate::Preflight;
  if (method != "POST") return IpcGate::MethodNotAllowed;
  return IpcGate::Call;
}

}  // namespace pelmora::shell

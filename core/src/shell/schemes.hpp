#pragma once
// The two URI schemes of the shell: pelmora:// serves the embedded page, ipc:// carries
// every command from the page to the core.

#include <webkit2/webkit2.h>

#include "commands.hpp"
#include "shell/shell.hpp"

namespace pelmora::shell {

void register_schemes(Shell& shell, WebKitWebContext* context);

// Finishes an IPC request with its answer; main thread only.
void respond_now(WebKitURISchemeRequest* request, commands::Answer answer);

}  // namespace pelmora::shell

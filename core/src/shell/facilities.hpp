#pragma once
// The shell's own facilities that the page calls beside the core's commands: the native
// file dialogs and the updater. Their names begin "shell:" and never reach the dispatcher.

#include <string_view>

#include "commands.hpp"
#include "shell/shell.hpp"

namespace pelmora::shell {

bool is_facility(std::string_view name);

// Answers through `respond`, on the main loop or later.
void run_facility(Shell& shell, commands::Call call, commands::Respond respond);

}  // namespace pelmora::shell

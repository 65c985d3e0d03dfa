#pragma once
// Native open and save dialogs (GtkFileChooserNative), answering the chosen path or null.

#include "commands.hpp"
#include "json/value.hpp"
#include "shell/shell.hpp"

namespace pelmora::shell {

enum class DialogKind { Open, Save };

// options: {title, filters: [{name, extensions: [..]}], defaultPath, directory (open only)};
// all optional.
void show_file_dialog(Shell& shell, DialogKind kind, const json::Value& options,
                      commands::Respond respond);

}  // namespace pelmora::shell

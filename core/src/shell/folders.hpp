#pragma once
// The application's folders on Linux: per-user data, cache and config under the XDG base
// directories, each in a folder named by the application identifier, and the resource
// folder beside the executable. No GTK here: the headless runner uses them too.

#include <string>
#include <string_view>

#include "commands.hpp"

namespace pelmora::shell {

// `environment` looks up a variable (nullptr when unset); `executable` is the program's path.
commands::AppFolders app_folders(const char* (*environment)(const char*),
                                 std::string_view executable);

}  // namespace pelmora::shell

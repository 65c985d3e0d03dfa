/*
 * Derives the per-user folders and the resource folder from the environment lookup and executable
 * path passed in, without creating anything on disk.
 */
#include "shell/folders.hpp"

#include "shell/context.hpp"

namespace pelmora::shell {
namespace {

// An XDG variable counts only when it holds an absolute path; otherwise the default under
// HOME applies.
std::string base_folder(const char* (*environment)(const char*), const char* variable,
                        std::string_view home_default) {
  const char* value = environment(variable);
  // An empty or relative value fails this test and falls back to HOME.
  if (value != nullptr && value[0] == '/') return value;
  const char* home = environment("HOME");
  return std::string(home != nullptr ? home : "") + "/" + std::string(home_default);
}

}  // namespace

commands::AppFolders app_folders(const char* (*environment)(const char*),
                                 std::string_view executable) {
  const std::string id(IDENTIFIER);
  commands::AppFolders folders;
  // XDG_DATA_HOME="/data" gives "/data/local.pelmora.app"; when unset with HOME="/home/a", the
  // result is "/home/a/.local/share/local.pelmora.app".
  folders.data = base_folder(environment, "XDG_DATA_HOME", ".local/share") + "/" + id;
  folders.cache = base_folder(environment, "XDG_CACHE_HOME", ".cache") + "/" + id;
  folders.config = base_folder(environment, "XDG_CONFIG_HOME", ".config") + "/" + id;
  const auto slash = executable.rfind('/');
  // "/opt/app/pelmora" gives "/opt/app"; a bare name gives the current directory.
  folders.resources = slash == std::string_view::npos ? "." : std::string(executable.substr(0, slash));
  return folders;
}

}  // namespace pelmora::shell

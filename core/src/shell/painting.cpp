/*
 * Decides from the environment and the device nodes in /dev/dri whether WebKit should paint on the
 * CPU. choose_painting gathers both and sets the variable; wants_cpu_painting judges only what it
 * is given.
 */
#include "shell/painting.hpp"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace pelmora::shell {

namespace {

// Mesa reads any value but an empty one, "0" and "false" as true.
bool is_set_true(const char* value) {
  if (value == nullptr) return false;
  const std::string_view text(value);
  return !text.empty() && text != "0" && text != "false";
}

// A missing or unreadable folder ends the loop through the error code without throwing; the empty
// list then counts as no GPU.
std::vector<std::string> dri_node_names() {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/dev/dri", error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  return names;
}

}  // namespace

bool wants_cpu_painting(const char* (*env)(const char*), const std::vector<std::string>& dri_nodes) {
  if (env(CPU_PAINTING_VARIABLE) != nullptr) return false;
  if (is_set_true(env("LIBGL_ALWAYS_SOFTWARE"))) return true;
  for (const auto& name : dri_nodes) {
    // "renderD128" counts as a GPU, while "card0" alone does not.
    if (name.starts_with("renderD")) return false;
  }
  return true;
}

void choose_painting() {
  const auto env = [](const char* name) -> const char* { return std::getenv(name); };
  if (wants_cpu_painting(env, dri_node_names())) setenv(CPU_PAINTING_VARIABLE, "1", 0);
}

}  // namespace pelmora::shell

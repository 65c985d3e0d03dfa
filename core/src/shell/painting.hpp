#pragma once
// How the page paints. WebKit paints through OpenGL by default; where OpenGL is Mesa's
// software rasteriser (no GPU, as in most virtual machines and remote sessions) that is both
// slower than WebKit's own CPU painting and unsafe: the rasteriser has crashed the page's
// process from WebKit's GPU painting threads. There the app asks WebKit to paint on the CPU.

#include <string>
#include <vector>

namespace pelmora::shell {

// The variable WebKit reads for CPU painting.
inline constexpr const char* CPU_PAINTING_VARIABLE = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// Whether to ask for CPU painting: not when the variable is already set, which is the user's
// own choice either way; yes when Mesa is told to render in software, or when no GPU render
// node is among `dri_nodes` (the names in /dev/dri). `env` answers a variable or null.
bool wants_cpu_painting(const char* (*env)(const char*), const std::vector<std::string>& dri_nodes);

// Sets the variable for this process and the page's processes it starts, when wanted. Called
// before WebKit starts.
void choose_painting();

}  // namespace pelmora::shell

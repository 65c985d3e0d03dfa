#pragma once
// A scripted stand-in for the plugin host helper: a shell script installed where the plugin
// commands look for the helper ("vst3/quillmere" in the resource folder), so tests decide
// what a run writes, how it exits and how long it takes.

#include <string>

namespace pelmora::test_support {

// Writes "#!/bin/sh" and `body` to resources/vst3/quillmere, executable.
void install_helper(const std::string& resources, const std::string& body);

// The number of lines in a file (0 when it does not exist): how often a script counted a run.
std::size_t line_count(const std::string& path);

}  // namespace pelmora::test_support

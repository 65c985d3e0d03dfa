#pragma once
// What the helper is doing with which plugin, kept ready as the last line of its error stream:
// a plugin that crashes the process takes the helper down with it, and this line, written from
// the crash signal, is what names the culprit in host.log.

#include <string_view>

namespace pelmora::quillmere {

// Installs the crash signal handlers once.
void watch_for_crashes();
// The line written should the process crash from now on (cut to fit its buffer).
void set_activity(std::string_view line);
void clear_activity();

// One line to standard error (host.log), unbuffered.
void report(std::string_view line);

}  // namespace pelmora::quillmere

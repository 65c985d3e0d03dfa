#pragma once
// The helper lives no longer than the core that started it: a core that crashes while a plugin
// hangs here would otherwise leave this process running for good, its job folder with it.

namespace pelmora::quillmere {

// Asks for the kill signal when the parent ends, and ends at once should the core named by
// vst3::PARENT_VARIABLE be gone already (the helper then has another parent). Called before any
// plugin is loaded. Without the entry (the helper run by hand) only the signal is asked for.
void end_with_parent();

}  // namespace pelmora::quillmere

#pragma once

#include <string>

namespace pelmora::quillmere {

// Opens the single-plugin bundle's window: the plugin's own X11 view, or a panel of its
// parameters when it has none. Accept writes result.json and answers EXIT_DONE; closing the
// window answers EXIT_CLOSED. The helper plays no audio, so the preview position and autoplay
// arguments have nothing to steer.
int run_edit(const std::string& folder);

}  // namespace pelmora::quillmere

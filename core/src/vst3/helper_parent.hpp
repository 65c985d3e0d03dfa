#pragma once
// Shared by the core and its plugin host helper: the environment entry in which the core gives
// the helper its process id, so that the helper can tell whether the core it runs for is still
// there.

namespace pelmora::vst3 {

inline constexpr const char* PARENT_VARIABLE = "QUILLMERE_PARENT";

}  // namespace pelmora::vst3

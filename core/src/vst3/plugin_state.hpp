#pragma once
// The plugin state text a slot carries and the helper reads and writes: one JSON object with
// the string members classId, component and controller. The core checks it and passes it on
// byte for byte; what the two saved states hold is the helper's business.

#include <cstddef>
#include <string_view>

#include "records/error.hpp"

namespace pelmora::vst3 {

inline constexpr std::size_t MAX_STATE_BYTES = 4'194'304;

// 1 to 64 bytes, each an ASCII letter, digit, hyphen or underscore: safe inside a file name.
bool is_identifier(std::string_view id);

// invalid_input under "vst3" with the first thing wrong.
AppResult<void> check_plugin_state(std::string_view text);

}  // namespace pelmora::vst3

#pragma once
// Process-wide identifiers: prefix, "-", and one counter shared by every prefix, so no two
// identifiers made in one process are equal. The engine mints them too (imports, analyses,
// renders), hence this lives in the portable part and not beside the audio state.

#include <string>
#include <string_view>

namespace pelmora {

std::string next_id(std::string_view prefix);

}  // namespace pelmora

#pragma once
// UTF-8 text: whether bytes are well-formed (no overlong forms, surrogates or points past
// U+10FFFF), their lossy reading, and a cut by characters.

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmora::utf8 {

bool valid(std::string_view text);

// The UTF-8 text of bytes, each maximal invalid subpart replaced by U+FFFD.
std::string lossy(std::string_view bytes);

// The first `characters` code points of well-formed text (all of it when shorter).
std::string_view prefix(std::string_view text, std::size_t characters);

}  // namespace pelmora::utf8

#pragma once
// Whether bytes are well-formed UTF-8: no overlong forms, surrogates or points past U+10FFFF.

#include <string_view>

namespace pelmora::utf8 {

bool valid(std::string_view text);

}  // namespace pelmora::utf8

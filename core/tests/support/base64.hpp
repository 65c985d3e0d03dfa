#pragma once
// Standard base64 with canonical padding, the encoding of write_export's headers.

#include <string>
#include <string_view>

namespace pelmora::test_support {

std::string base64(std::string_view text);

}  // namespace pelmora::test_support

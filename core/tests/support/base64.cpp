/*
 * Encodes bytes as base64 by packing three at a time into 24 bits and reading those back as four
 * six-bit letters.
 */
#include "support/base64.hpp"

#include <algorithm>
#include <cstdint>

namespace pelmora::test_support {

std::string base64(std::string_view text) {
  static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, text.size() - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      // Without the cast, bytes above 127 could sign-extend over earlier ones.
      group = (group << 8) | (k < n ? static_cast<unsigned char>(text[i + k]) : 0u);
    }
    // n bytes need n + 1 letters: "M" gives "TQ==".
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? ALPHABET[(group >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

}  // namespace pelmora::test_support

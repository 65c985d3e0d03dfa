/*
 * Walks bytes by hand to check, repair or cut UTF-8 text. valid() decodes each multi-byte sequence
 * and judges the resulting code point, while lossy() narrows the range of the second byte instead,
 * which tells it where a broken sequence stops. prefix() decodes nothing and relies on
 * continuation bytes being recognisable by their top two bits.
 */
#include "utf8.hpp"

#include <cstdint>

namespace pelmora::utf8 {

bool valid(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t point = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      point = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC starts as 0x02, becomes 0x82, then 0x20AC.
      point = (point << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and points past U+10FFFF are not UTF-8.
    if ((length == 3 && point < 0x800) || (length == 4 && (point < 0x10000 || point > 0x10FFFF)) ||
        (point >= 0xD800 && point <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

// The UTF-8 text of bytes, each maximal invalid subpart replaced by U+FFFD.
std::string lossy(std::string_view bytes) {
  std::string out;
  std::size_t i = 0;
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i < bytes.size()) {
    const unsigned char b = byte(i);
    std::size_t need = 0;
    // Narrowed below for four lead bytes: E0 and F0 exclude overlong forms, ED surrogates, F4
    // points past U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF) need = 1;
    else if (b == 0xE0) need = 2, lo = 0xA0;
    else if (b >= 0xE1 && b <= 0xEC) need = 2;
    else if (b == 0xED) need = 2, hi = 0x9F;
    else if (b >= 0xEE && b <= 0xEF) need = 2;
    else if (b == 0xF0) need = 3, lo = 0x90;
    else if (b >= 0xF1 && b <= 0xF3) need = 3;
    else if (b == 0xF4) need = 3, hi = 0x8F;
    // Ends as the number of bytes consumed, at least one, so the outer loop advances. E2 82 41
    // stops at 2: one U+FFFD stands for E2 82, and 41 is read next as a character of its own.
    std::size_t k = 1;
    // Only the second byte has a narrowed range; later ones are plain continuations.
    while (need > 0 && k <= need && i + k < bytes.size()) {
      const unsigned char c = byte(i + k);
      const bool ok = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
      if (!ok) break;
      ++k;
    }
    // A complete sequence is kept; otherwise its longest valid start becomes one U+FFFD.
    if (need > 0 && k == need + 1) out.append(bytes.substr(i, k));
    else out += "\xEF\xBF\xBD";
    i += k;
  }
  return out;
}

std::string_view prefix(std::string_view text, std::size_t characters) {
  std::size_t at = 0;
  for (std::size_t count = 0; at < text.size() && count < characters; ++count) {
    // Steps over the first byte whatever it is, then over its continuation bytes, so the cut falls
    // between characters.
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return text.substr(0, at);
}

}  // namespace pelmora::utf8

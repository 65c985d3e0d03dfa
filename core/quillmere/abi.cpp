/*
 * Turns class identifiers and plugin text into ordinary UTF-8 strings and back, with GLib doing
 * the Unicode work. Buffers that GLib allocates are copied into a std::string or the caller's
 * array and freed before returning. Text that cannot be converted between UTF-8 and UTF-16 gives
 * an empty result, while the 8-bit route repairs it instead.
 */
#include "abi.hpp"

#include <glib.h>

namespace pelmora::quillmere {

std::string class_id_text(const ClassId& id) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(32);
  for (std::uint8_t byte : id) {
    text.push_back(DIGITS[byte >> 4]);
    text.push_back(DIGITS[byte & 0x0F]);
  }
  return text;
}

// Accepts exactly 32 hex digits in either case, without braces or dashes; anything else gives
// nullopt.
std::optional<ClassId> parse_class_id(std::string_view text) {
  if (text.size() != 32) return std::nullopt;
  ClassId id{};
  for (std::size_t i = 0; i < 16; ++i) {
    const int high = g_ascii_xdigit_value(text[2 * i]);
    const int low = g_ascii_xdigit_value(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The first digit of a pair is the high half: "A7" gives 10 * 16 + 7 = 167.
    id[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return id;
}

// A buffer filled to capacity needs no terminating zero, because the scan stops at either limit.
std::string utf16_text(const std::int16_t* text, std::size_t capacity) {
  std::size_t length = 0;
  while (length < capacity && text[length] != 0) ++length;
  gchar* utf8 = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(text), static_cast<glong>(length), nullptr,
                                nullptr, nullptr);
  if (utf8 == nullptr) return {};
  std::string result(utf8);
  g_free(utf8);
  return result;
}

void set_utf16_text(std::int16_t* out, std::size_t capacity, std::string_view text) {
  glong written = 0;
  gunichar2* utf16 = g_utf8_to_utf16(text.data(), static_cast<glong>(text.size()), nullptr, &written, nullptr);
  std::size_t count = 0;
  if (utf16 != nullptr) {
    // One unit is kept back for the final zero, so a capacity of 128 takes at most 127 units. The
    // capacity must be at least 1, since the zero is written in every case.
    for (; count + 1 < capacity && count < static_cast<std::size_t>(written); ++count) {
      out[count] = static_cast<std::int16_t>(utf16[count]);
    }
    g_free(utf16);
  }
  out[count] = 0;
}

std::string valid_utf8(std::string_view text) {
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string result(valid);
  g_free(valid);
  return result;
}

std::string c_text(const char* text, std::size_t capacity) {
  std::size_t length = 0;
  while (length < capacity && text[length] != '\0') ++length;
  return valid_utf8(std::string_view(text, length));
}

}  // namespace pelmora::quillmere

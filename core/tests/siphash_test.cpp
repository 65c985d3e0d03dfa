#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "processing/common/siphash.hpp"

namespace pelmora::siphash {
namespace {

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> counting(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i);
  return v;
}

// Expected values computed once, independently, with CPython 3.11's bytes hash, which is
// SipHash-1-3 with zero keys under PYTHONHASHSEED=0:
//   PYTHONHASHSEED=0 /usr/bin/python3 -c "print(format(hash(b'abc') & (2**64-1), '016x'))"
// (the empty input is left out: CPython answers 0 for it without hashing).
TEST(SipHash13, MatchesAnIndependentImplementation) {
  struct Case { const char* name; std::vector<std::uint8_t> input; const char* hex; };
  const Case cases[] = {
      {"one byte, tail only", bytes_of("a"), "407448d2b89b1813"},
      {"three bytes", bytes_of("abc"), "c03bc3a0042630f2"},
      {"seven bytes, fullest tail", bytes_of("abcdefg"), "6db12aae9070f506"},
      {"exactly one word", bytes_of("abcdefgh"), "3f7b849c0b8e35ea"},
      {"words and a tail", bytes_of("The quick brown fox jumps over the lazy dog"), "8df676d3d00c451e"},
      {"eight whole words", counting(64), "75e05fd5bbc870c6"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex16(hash13(c.input)), c.hex) << c.name;
}

TEST(SipHash13, WordWritesEqualTheirLittleEndianBytes) {
  // rate 44100 as u64, then 0.5 and -1.0 as f64 bit patterns: the window-hash layout.
  // Oracle: hash(struct.pack('<Q', 44100) + struct.pack('<d', 0.5) + struct.pack('<d', -1.0)).
  Hasher13 words;
  words.write_u64(44100);
  words.write_f64(0.5);
  words.write_f64(-1.0);
  EXPECT_EQ(hex16(words.finish()), "de37ffaf1f530e3f");

  // Word writes after an odd tail take the byte path and still agree with one-shot hashing.
  const auto input = counting(3 + 8 + 5);
  Hasher13 mixed;
  mixed.write(std::span(input).first(3));
  std::uint64_t word = 0;
  for (int i = 0; i < 8; ++i) word |= static_cast<std::uint64_t>(input[3 + i]) << (8 * i);
  mixed.write_u64(word);
  mixed.write(std::span(input).subspan(11));
  EXPECT_EQ(mixed.finish(), hash13(input));
}

TEST(SipHash13, HexIsSixteenLowerCaseDigits) {
  EXPECT_EQ(hex16(0), "0000000000000000");
  EXPECT_EQ(hex16(0xABCDEF0123456789ULL), "abcdef0123456789");
}

}  // namespace
}  // namespace pelmora::siphash

/*
 * Feeds JSON texts to the parser and checks which are accepted, what value comes out and which are
 * refused. Several tests walk a table of named cases, so a failure prints the case it belongs to.
 * The closing test runs the files of a conformance suite on disk, takes the expected outcome from
 * the file name or from OPEN_CASES, and writes accepted values out to parse them again. The writer
 * is therefore tested here alongside the reader.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>

#include "json/reader.hpp"
#include "json/writer.hpp"

namespace pelmora::json {
namespace {

// A depth of 2 gives [[]]: the innermost array is empty and counts as a level itself.
std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonReader, NumbersKeepTheClassTheirTextGives) {
  using C = Number::Class;
  struct Case { const char* name; const char* text; Number expected; };
  // A number's class follows how it is written, not its value: 60 is an integer while 60.0 and 6e1
  // are floats. Integers that no 64-bit type can hold fall over to float, so 18446744073709551615
  // stays exact and the next one up becomes the double 2^64.
  const Case cases[] = {
      {"plain integer", "60", Number::from_unsigned(60)},
      {"a fraction makes a float", "60.0", Number::from_float(60.0)},
      {"an exponent makes a float", "6e1", Number::from_float(60.0)},
      {"minus zero is the integer zero", "-0", Number::from_unsigned(0)},
      {"negative integer", "-5", Number::from_signed(-5)},
      {"largest unsigned", "18446744073709551615", Number::from_unsigned(UINT64_MAX)},
      {"2^64 becomes the nearest float", "18446744073709551616", Number::from_float(18446744073709551616.0)},
      {"smallest signed", "-9223372036854775808", Number::from_signed(INT64_MIN)},
      {"below the smallest signed becomes a float", "-9223372036854775809",
       Number::from_float(-9223372036854775808.0)},
      {"underflow reads as zero", "1e-400", Number::from_float(0.0)},
      {"negative underflow keeps its sign", "-1e-400", Number::from_float(-0.0)},
      {"smallest subnormal", "5e-324", Number::from_float(std::numeric_limits<double>::denorm_min())},
      {"largest float", "1.7976931348623157e308", Number::from_float(std::numeric_limits<double>::max())},
      {"capital E and plus sign", "2.5E+3", Number::from_float(2500.0)},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v.ok()) << c.name << ": " << v.error().message;
    ASSERT_EQ(v->kind(), Value::Kind::Number) << c.name;
    EXPECT_EQ(v->as_number(), c.expected) << c.name;
    // The class is checked apart from equality, so 60 and 60.0 cannot stand in for each other
    // whatever == compares.
    EXPECT_EQ(v->as_number().number_class() == C::Float, !c.expected.is_integer()) << c.name;
  }
}

TEST(JsonReader, MalformedAndOutOfRangeNumbersAreRejected) {
  // The first three are well formed but too large for a double; they are refused rather than
  // turned into infinity. The rest break JSON's number grammar.
  for (const char* text : {"1e400", "-1e400", "1e999999999999999999999", "01", "-01", "1.", ".5",
                           "+1", "1e", "1e+", "0x10", "NaN", "Infinity", "-", "1.e5", "--1"}) {
    EXPECT_FALSE(parse(text).ok()) << text;
  }
}

TEST(JsonReader, OnlyJsonWhiteSpaceMaySurroundTheValue) {
  // The text is a std::string, built with an explicit length for the NUL case, because a C string
  // would end at that byte and hide it.
  struct Case { const char* name; std::string text; bool ok; };
  const Case cases[] = {
      {"space, tab, line feed, carriage return", " \t\r\n{} \n\r\t", true},
      {"trailing letter", "{} x", false},
      {"second value", "{}{}", false},
      {"trailing comma", "[1,]", false},
      {"form feed is not white space", "\f{}", false},
      {"byte-order mark", "\xEF\xBB\xBF{}", false},
      {"trailing NUL byte", std::string("{}\0", 3), false},
      {"empty text", "", false},
      {"only white space", "  ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.text).ok(), c.ok) << c.name;
}

TEST(JsonReader, NestingOf127IsReadAnd128IsRejected) {
  EXPECT_TRUE(parse(nested_arrays(127)).ok());
  EXPECT_FALSE(parse(nested_arrays(128)).ok());
  std::string objects;
  // 127 objects around the number 1 are within the limit. Putting [] in place of the 1 adds level
  // 128, so objects and arrays draw on the same count.
  for (int i = 0; i < 127; ++i) objects += "{\"k\":";
  EXPECT_TRUE(parse(objects + "1" + std::string(127, '}')).ok());
  EXPECT_FALSE(parse(objects + "[]" + std::string(127, '}')).ok());
  // Far deeper than any call stack: refused by the limit, not by a crash.
  EXPECT_FALSE(parse(std::string(1'000'000, '[')).ok());
}

TEST(JsonReader, StringEscapesDecodeToUtf8) {
  struct Case { const char* name; const char* text; std::string expected; };
  // The surrogate pair shows the sum: D834 gives 0x34 and DD1E gives 0x11E, so the character is
  // 0x10000 + 0x34 * 0x400 + 0x11E = 0x1D11E, written as four UTF-8 bytes.
  const Case cases[] = {
      {"short escapes", R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {"two-byte character by escape", R"("\u00e9")", "\xC3\xA9"},
      {"upper-case hex digits", R"("\u00E9")", "\xC3\xA9"},
      {"NUL by escape", R"("a\u0000b")", std::string("a\0b", 3)},
      {"surrogate pair", R"("\uD834\uDD1E")", "\xF0\x9D\x84\x9E"},
      {"raw UTF-8 passes through", "\"\xE2\x80\x93\xF0\x9F\x8E\xB5\"", "\xE2\x80\x93\xF0\x9F\x8E\xB5"},
      {"U+007F raw", "\"\x7F\"", "\x7F"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v.ok()) << c.name << ": " << v.error().message;
    EXPECT_EQ(v->as_string(), c.expected) << c.name;
  }
}

TEST(JsonReader, InvalidStringsAreRejected) {
  struct Case { const char* name; std::string text; };
  const Case cases[] = {
      {"lone high surrogate", R"("\uD800")"},
      {"lone low surrogate", R"("\uDC00")"},
      {"high surrogate then a letter", R"("\uD800x")"},
      {"high surrogate then a non-surrogate escape", R"("\uD800\u0041")"},
      {"raw control character", "\"a\nb\""},
      {"unknown escape", R"("\x41")"},
      {"short unicode escape", R"("\u12")"},
      {"overlong two-byte form", "\"\xC0\x80\""},
      {"encoded surrogate", "\"\xED\xA0\x80\""},
      {"beyond U+10FFFF", "\"\xF4\x90\x80\x80\""},
      {"truncated sequence", "\"\xE2\x80\""},
      {"lone continuation byte", "\"\x80\""},
      {"Latin-1 byte", "\"\xE9\""},
      {"unterminated", "\"abc"},
  };
  for (const auto& c : cases) EXPECT_FALSE(parse(c.text).ok()) << c.name;
}

TEST(JsonReader, ValueKeepsTheLastOfRepeatedKeysAndTheDocumentKeepsBoth) {
  auto v = parse(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(v.ok());
  // The second b overwrites the first in the Value, and the keys then come out in sorted order, so
  // a is written first.
  EXPECT_EQ(write_text(*v), R"({"a":2,"b":3})");
  auto d = parse_document(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(d.ok());
  // The document keeps the members as they stood in the text: b, a and b again.
  EXPECT_EQ(d->count(Document::ROOT), 3u);
}

std::string read_file(const std::filesystem::path& path) {
  // Binary mode keeps the bytes as they are on disk; a text-mode stream may translate line ends on
  // some platforms.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Cases the suite leaves open, each pinned: numbers beyond 64-bit integers read as floats and
// underflow reads as zero, but a float beyond the 64-bit range is refused; every text that is
// not valid UTF-8 (lone surrogates included), a byte-order mark and nesting past 127 are refused.
const std::map<std::string, bool> OPEN_CASES = {
    {"i_number_double_huge_neg_exp.json", true},
    {"i_number_huge_exp.json", false},
    {"i_number_neg_int_huge_exp.json", false},
    {"i_number_pos_double_huge_exp.json", false},
    {"i_number_real_neg_overflow.json", false},
    {"i_number_real_pos_overflow.json", false},
    {"i_number_real_underflow.json", true},
    {"i_number_too_big_neg_int.json", true},
    {"i_number_too_big_pos_int.json", true},
    {"i_number_very_big_negative_int.json", true},
    {"i_object_key_lone_2nd_surrogate.json", false},
    {"i_string_1st_surrogate_but_2nd_missing.json", false},
    {"i_string_1st_valid_surrogate_2nd_invalid.json", false},
    {"i_string_UTF-16LE_with_BOM.json", false},
    {"i_string_UTF-8_invalid_sequence.json", false},
    {"i_string_UTF8_surrogate_U+D800.json", false},
    {"i_string_incomplete_surrogate_and_escape_valid.json", false},
    {"i_string_incomplete_surrogate_pair.json", false},
    {"i_string_incomplete_surrogates_escape_valid.json", false},
    {"i_string_invalid_lonely_surrogate.json", false},
    {"i_string_invalid_surrogate.json", false},
    {"i_string_invalid_utf-8.json", false},
    {"i_string_inverted_surrogates_U+1D11E.json", false},
    {"i_string_iso_latin_1.json", false},
    {"i_string_lone_second_surrogate.json", false},
    {"i_string_lone_utf8_continuation_byte.json", false},
    {"i_string_not_in_unicode_range.json", false},
    {"i_string_overlong_sequence_2_bytes.json", false},
    {"i_string_overlong_sequence_6_bytes.json", false},
    {"i_string_overlong_sequence_6_bytes_null.json", false},
    {"i_string_truncated-utf-8.json", false},
    {"i_string_utf16BE_no_BOM.json", false},
    {"i_string_utf16LE_no_BOM.json", false},
    {"i_structure_500_nested_arrays.json", false},
    {"i_structure_UTF-8_BOM_empty_object.json", false},
};

TEST(JsonReader, ConformanceSuite) {
  std::filesystem::path folder = std::filesystem::path(PELMORA_TEST_DATA) / "json-test-suite/test_parsing";
  for (const auto& file : std::filesystem::directory_iterator(folder)) {
    std::string name = file.path().filename().string();
    bool expected;
    if (name.starts_with("y_")) {
      expected = true;
    } else if (name.starts_with("n_")) {
      expected = false;
    } else {
      auto pinned = OPEN_CASES.find(name);
      // A file with neither prefix must be listed in OPEN_CASES. The assertion stops the test
      // here, before the end iterator could be dereferenced.
      ASSERT_NE(pinned, OPEN_CASES.end()) << name << " has no pinned outcome";
      expected = pinned->second;
    }
    std::string text = read_file(file.path());
    auto value = parse(text);
    EXPECT_EQ(value.ok(), expected) << name;
    if (value.ok()) {
      // Canonical text settles after one round: parse(write(v)) == v.
      auto again = parse(write_text(*value));
      ASSERT_TRUE(again.ok()) << name;
      EXPECT_EQ(*again, *value) << name;
    }
  }
}

}  // namespace
}  // namespace pelmora::json

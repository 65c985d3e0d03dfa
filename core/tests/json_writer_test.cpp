/*
 * Pins the exact text the JSON writer produces, mostly by comparing it with literal strings. Small
 * tables cover floats and string escapes through a Writer that fills a caller's string, while
 * whole Value trees go through write_text. Two tests also run parse, one to show that differently
 * spelled input comes out in one form, the other to prove that random floats survive the trip.
 * That random test derives its expectations from each value, so it reaches magnitudes the float
 * table doesn't list.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "json/reader.hpp"
#include "json/writer.hpp"

namespace pelmora::json {
namespace {

std::string float_text(double x) {
  std::string out;
  Writer(out).floating(x);
  return out;
}

TEST(JsonWriter, FloatsTakeTheShortestDigitsInTheirPlace) {
  struct Case { const char* name; double value; const char* text; };
  // The rows sit on both sides of each switch of form: 1e-5 is still positional and 9.99999e-6 is
  // not, while 9999999999999998.0 is the last double below 1e16, where the exponent form begins.
  const Case cases[] = {
      {"whole number keeps a decimal", 60.0, "60.0"},
      {"one tenth", 0.1, "0.1"},
      {"one half", 0.5, "0.5"},
      {"negative", -2.5, "-2.5"},
      {"zero", 0.0, "0.0"},
      {"negative zero keeps its sign", -0.0, "-0.0"},
      {"lower bound of positional form", 1e-5, "0.00001"},
      {"just below the lower bound", 9.99999e-6, "9.99999e-6"},
      {"one millionth", 1e-6, "1e-6"},
      {"exponent form with digits", 2.5e-6, "2.5e-6"},
      {"small positional with digits", 0.00001234, "0.00001234"},
      {"1e15 still positional", 1e15, "1000000000000000.0"},
      {"largest positional below 1e16", 9999999999999998.0, "9999999999999998.0"},
      {"1e16 switches to exponent form", 1e16, "1e+16"},
      {"2.5e16", 2.5e16, "2.5e+16"},
      {"1e23 is not 9.999…e22", 1e23, "1e+23"},
      {"positional with fraction", 123.456, "123.456"},
      {"smallest subnormal", std::numeric_limits<double>::denorm_min(), "5e-324"},
      {"largest float", std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {"shortest of a sum", 0.1 + 0.2, "0.30000000000000004"},
      {"NaN has no JSON form", std::nan(""), "null"},
      {"infinity has no JSON form", std::numeric_limits<double>::infinity(), "null"},
      {"negative infinity has no JSON form", -std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(float_text(c.value), c.text) << c.name;
}

TEST(JsonWriter, StringsEscapeQuotesBackslashesAndControlsOnly) {
  // The input is a std::string because one row holds a NUL byte: built with an explicit length of
  // 3, it keeps all three characters, where a plain C string would end at the first.
  struct Case { const char* name; std::string text; const char* written; };
  const Case cases[] = {
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"short escapes", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"other controls as lower-case \\u00xx", std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"solidus, DEL and non-ASCII unchanged", "/\x7F\xC3\xA9", "\"/\x7F\xC3\xA9\""},
  };
  for (const auto& c : cases) {
    std::string out;
    Writer(out).string(c.text);
    EXPECT_EQ(out, c.written) << c.name;
  }
}

TEST(JsonWriter, ValueTextIsCompactWithKeysSortedByBytes) {
  Object inner;
  inner.set("b", Value::from_signed(-1));
  inner.set("B", Value::boolean(false));
  Object outer;
  // 60.0 and 60 stand side by side to show that a float keeps its decimal and an integer gains
  // none.
  outer.set("z", Value::array({Value::null(), Value::from_float(60.0), Value::from_unsigned(60)}));
  outer.set("a", Value::object(inner));
  // The key's first byte is 0xC3, which sorts after 'z' (0x7A) only if bytes compare as unsigned;
  // as signed chars it would come first.
  outer.set("\xC3\xA9", Value::string("x"));
  outer.set("nan", Value::from_float(std::nan("")));
  EXPECT_EQ(write_text(Value::object(outer)),
            "{\"a\":{\"B\":false,\"b\":-1},\"nan\":null,\"z\":[null,60.0,60],\"\xC3\xA9\":\"x\"}");
  EXPECT_EQ(write_text(Value::array({})), "[]");
  EXPECT_EQ(write_text(Value::object({})), "{}");
}

TEST(JsonWriter, ReadBackTextIsCanonical) {
  auto v = parse(R"({ "b" : [1.50, 15e-1, 2], "a" : -0.0 })");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(write_text(*v), R"({"a":-0.0,"b":[1.5,1.5,2]})");
}

TEST(JsonWriter, DeepValuesAreWrittenWithoutRecursion) {
  Value v = Value::from_unsigned(1);
  for (int i = 0; i < 100'000; ++i) {
    // Moved into a fresh array, never through an initializer list: that would copy the
    // whole tree at every level.
    Array elements;
    elements.push_back(std::move(v));
    v = Value::array(std::move(elements));
  }
  std::string text = write_text(v);
  // 100,000 opening brackets, the digit and 100,000 closing brackets make 200,001 characters, so
  // the innermost "[1]" starts at index 99,999.
  EXPECT_EQ(text.size(), 200'001u);
  EXPECT_EQ(text.substr(99'999, 3), "[1]");
  // Unwind by hand: the tree's own destructor recurses.
  while (v.kind() == Value::Kind::Array) {
    // The child goes through a local because assigning it straight to v would move from an element
    // that lives inside the value being replaced.
    Value inner = std::move(v.as_array().front());
    v = std::move(inner);
  }
}

// Random bit patterns: every finite float reads back bit for bit, its digits are the shortest
// that do (one digit fewer, correctly rounded, reads back as another float), and its form
// follows its magnitude.
TEST(JsonWriter, RandomFloatsRoundTripInTheShortestForm) {
  std::mt19937_64 random(20261216);
  int checked = 0;
  while (checked < 200'000) {
    double x = std::bit_cast<double>(random());
    if (!std::isfinite(x)) continue;
    ++checked;
    std::string text = float_text(x);
    auto back = parse(text);
    ASSERT_TRUE(back.ok()) << text;
    ASSERT_EQ(back->as_number().number_class(), Number::Class::Float) << text;
    // Bits are compared rather than values, since 0.0 == -0.0 would hide a lost sign.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back->as_number().float_value()),
              std::bit_cast<std::uint64_t>(x))
        << text;

    double magnitude = std::fabs(x);
    bool positional = magnitude >= 1e-5 && magnitude < 1e16;
    if (positional) {
      ASSERT_EQ(text.find('e'), std::string::npos) << text;
      ASSERT_NE(text.find('.'), std::string::npos) << text;
      ASSERT_NE(text.back(), '.') << text;
    } else {
      auto e = text.find('e');
      ASSERT_NE(e, std::string::npos) << text;
      ASSERT_TRUE(text[e + 1] == '+' || text[e + 1] == '-') << text;
      ASSERT_NE(text[e + 2], '0') << text;
    }
    // Significant digits: the zeros that pad a whole number are not among them.
    std::string significant = text.substr(0, text.find('e'));
    // 1200.0 becomes 1200 and then 12, because its last two zeros only mark the place. In exponent
    // form nothing is stripped.
    if (positional && significant.ends_with(".0")) {
      significant.resize(significant.size() - 2);
      while (significant.back() == '0') significant.pop_back();
    }
    std::size_t digits = 0;
    bool leading = true;
    for (char c : significant) {
      if (c >= '1' && c <= '9') leading = false;
      if (c >= '0' && c <= '9' && !leading) ++digits;
    }
    if (digits > 1) {
      char shorter[64];
      // "%.*e" prints one digit before the point, so a precision of digits - 2 gives one digit
      // fewer. For 123.456, six digits give precision 4 and 1.2346e+02, which reads back as
      // another number. A single digit is skipped above, as its precision would be negative.
      std::snprintf(shorter, sizeof shorter, "%.*e", static_cast<int>(digits) - 2, x);
      ASSERT_NE(std::strtod(shorter, nullptr), x) << text << " is not the shortest: " << shorter;
    }
  }
}

}  // namespace
}  // namespace pelmora::json

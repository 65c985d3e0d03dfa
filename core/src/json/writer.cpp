/*
 * Turns values into compact JSON text appended to a caller's string. Each Writer call first
 * settles the comma owed to the item before it, then appends its own text, so one flag is all the
 * state carried between calls. Whole trees go through the same calls, driven by an explicit stack
 * of open containers. Floats and strings have free functions of their own that know nothing of
 * commas.
 */
#include "json/writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace pelmora::json {
namespace {

template <class Integer>
void append_integer(std::string& out, Integer value) {
  // The longest 64-bit integer takes 20 characters, sign included, so the conversion cannot run
  // out of room and its error code is not looked at.
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

}  // namespace

void append_float(std::string& out, double value) {
  // Zero would miss the positional range below and come out as 0e+0. The sign is read with signbit
  // because -0.0 compares equal to 0.0.
  if (value == 0.0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  // Scientific form with no precision gives the shortest round-trip digits; they are then
  // placed by their decimal exponent. The text is built on the stack and appended once: a
  // manifest holds hundreds of thousands of floats.
  char buffer[40];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  (void)ec;  // 40 bytes hold every double in this form
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  char placed[48];
  char* at = placed;
  if (text.front() == '-') {
    *at++ = '-';
    text.remove_prefix(1);
  }
  const auto e_at = text.find('e');
  char digit_buffer[20];
  std::size_t digit_count = 0;
  // Dropping the point leaves bare digits: 1.2345e+02 becomes 12345 with exponent 2, so three
  // digits belong before the point.
  for (char c : text.substr(0, e_at))
    if (c != '.') digit_buffer[digit_count++] = c;
  const std::string_view digits(digit_buffer, digit_count);
  int exponent = 0;
  std::string_view exponent_text = text.substr(e_at + 1);
  // from_chars accepts a leading minus but not a plus.
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  const auto put = [&at](std::string_view part) { at = std::copy(part.begin(), part.end(), at); };
  const auto zeros = [&at](std::size_t count) { at = std::fill_n(at, count, '0'); };
  double magnitude = std::fabs(value);
  if (magnitude >= 1e-5 && magnitude < 1e16) {
    // 0.00123 has digits 123 and exponent -3, so two zeros follow the point.
    if (exponent < 0) {
      put("0.");
      zeros(static_cast<std::size_t>(-exponent - 1));
      put(digits);
    } else if (const auto whole = static_cast<std::size_t>(exponent) + 1; digits.size() <= whole) {
      // 1500 has digits 15 and exponent 3, so whole is 4: two zeros fill up the integer part, and
      // the .0 keeps the text a float.
      put(digits);
      zeros(whole - digits.size());
      put(".0");
    } else {
      put(digits.substr(0, whole));
      *at++ = '.';
      put(digits.substr(whole));
    }
  } else {
    *at++ = digits[0];
    // A single digit takes no point: 1e22 is written 1e+22.
    if (digits.size() > 1) {
      *at++ = '.';
      put(digits.substr(1));
    }
    put(exponent < 0 ? "e-" : "e+");
    at = std::to_chars(at, placed + sizeof placed, std::abs(exponent)).ptr;
  }
  out.append(placed, at);
}

void append_string(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  out += '"';
  // Runs that need no escape (every key and id) go in whole.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Without the cast, a platform with signed char would see UTF-8 bytes from 0x80 up as negative
    // and escape them as control characters.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        // Only bytes below 0x20 get here, so two hex digits are enough: 0x1f ends in 1f.
        out += "\\u00";
        out += HEX[c >> 4];
        out += HEX[c & 0xf];
    }
  }
  out.append(text.substr(run));
  out += '"';
}

// Writes the comma owed since the previous sibling and notes that the next one will owe its own.
// Opening a container or writing a key clears the flag, and closing a container sets it, as the
// container is itself a finished item.
void Writer::separate() {
  if (comma_pending_) out_ += ',';
  comma_pending_ = true;
}

void Writer::null() {
  separate();
  out_ += "null";
}

void Writer::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
}

void Writer::unsigned_integer(std::uint64_t value) {
  separate();
  append_integer(out_, value);
}

void Writer::signed_integer(std::int64_t value) {
  separate();
  append_integer(out_, value);
}

void Writer::floating(double value) {
  // Tested before separate(), because null() separates for itself; the other order would write an
  // extra comma.
  if (!std::isfinite(value)) return null();
  separate();
  append_float(out_, value);
}

void Writer::number(const Number& value) {
  switch (value.number_class()) {
    case Number::Class::Unsigned: return unsigned_integer(value.unsigned_value());
    case Number::Class::Negative: return signed_integer(value.negative_value());
    case Number::Class::Float: return floating(value.float_value());
  }
}

void Writer::string(std::string_view text) {
  separate();
  append_string(out_, text);
}

void Writer::begin_array() {
  separate();
  out_ += '[';
  comma_pending_ = false;
}

void Writer::end_array() {
  out_ += ']';
  comma_pending_ = true;
}

void Writer::begin_object() {
  separate();
  out_ += '{';
  comma_pending_ = false;
}

void Writer::end_object() {
  out_ += '}';
  comma_pending_ = true;
}

void Writer::key(std::string_view name) {
  separate();
  append_string(out_, name);
  out_ += ':';
  // The value follows the colon directly, so its own separate() must find nothing pending.
  comma_pending_ = false;
}

void Writer::value(const Value& root) {
  // An explicit stack: writing never fails, not even for a tree deeper than the call stack.
  struct Frame {
    const Value* container;
    std::size_t next;
  };
  // Writes a scalar whole; of a container it writes only the opening bracket and leaves a frame
  // for the loop to work through.
  auto open = [this](const Value& v, std::vector<Frame>& stack) {
    switch (v.kind()) {
      case Value::Kind::Null: null(); break;
      case Value::Kind::Bool: boolean(v.as_bool()); break;
      case Value::Kind::Number: number(v.as_number()); break;
      case Value::Kind::String: string(v.as_string()); break;
      case Value::Kind::Array:
        begin_array();
        stack.push_back({&v, 0});
        break;
      case Value::Kind::Object:
        begin_object();
        stack.push_back({&v, 0});
        break;
    }
  };
  std::vector<Frame> stack;
  open(root, stack);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.container->kind() == Value::Kind::Array) {
      const Array& elements = top.container->as_array();
      if (top.next == elements.size()) {
        end_array();
        stack.pop_back();
        continue;
      }
      // The index advances before open runs, since open may grow the stack and move the frame that
      // top refers to. After this call top is not touched again in the round.
      open(elements[top.next++], stack);
    } else {
      const Object& members = top.container->as_object();
      if (top.next == members.size()) {
        end_object();
        stack.pop_back();
        continue;
      }
      const Member& m = members.begin()[top.next++];
      key(m.key);
      open(m.value, stack);
    }
  }
}

std::string write_text(const Value& value) {
  std::string out;
  Writer(out).value(value);
  return out;
}

}  // namespace pelmora::json

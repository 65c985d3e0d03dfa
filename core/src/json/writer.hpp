#pragma once
// Compact JSON text: no space or line break anywhere, members in the order they are written.
// Writing cannot fail: every text has a JSON form, and non-finite floats are written null.

#include <cstdint>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace pelmora::json {

// Appends one JSON text to a growing buffer. The caller writes a well-formed sequence
// (a key before each object member's value); commas are placed by the writer.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void null();
  void boolean(bool value);
  void unsigned_integer(std::uint64_t value);
  void signed_integer(std::int64_t value);
  void floating(double value);
  void number(const Number& value);
  void string(std::string_view text);
  void value(const Value& value);
  void begin_array();
  void end_array();
  void begin_object();
  void end_object();
  void key(std::string_view name);

 private:
  void separate();

  std::string& out_;
  bool comma_pending_ = false;
};

// The canonical text of a value: compact, object members in key order.
std::string write_text(const Value& value);

// The shortest digits that read back as the same float, positional for magnitudes from 1e-5
// up to 1e16 (always with a decimal point and a digit after it), otherwise d[.ddd]e±N.
// The value must be finite.
void append_float(std::string& out, double value);
void append_string(std::string& out, std::string_view text);

}  // namespace pelmora::json

#pragma once
// The in-memory JSON tree. Objects hold each key once, in ascending byte order, so a value
// written as text is canonical: equal content always gives equal bytes (cache keys rely on it).
// Numbers keep their class: 60 (an integer) and 60.0 (a float) are different values.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pelmora::json {

class Number {
 public:
  enum class Class { Unsigned, Negative, Float };

  // A non-negative integer is always of class Unsigned; Negative holds values below zero.
  static Number from_unsigned(std::uint64_t value);
  static Number from_signed(std::int64_t value);
  // The value must be finite: the tree holds no NaN and no infinity.
  static Number from_float(double value);

  Class number_class() const { return class_; }
  bool is_integer() const { return class_ != Class::Float; }
  std::uint64_t unsigned_value() const { return unsigned_; }
  std::int64_t negative_value() const { return negative_; }
  double float_value() const { return float_; }
  // The nearest 64-bit float, whatever the class.
  double to_double() const;

  // Floats compare by bits, so 0.0 and -0.0 are different numbers, as their texts are.
  bool operator==(const Number& other) const;

 private:
  Class class_ = Class::Unsigned;
  std::uint64_t unsigned_ = 0;
  std::int64_t negative_ = 0;
  double float_ = 0.0;
};

class Value;
struct Member;

// Members in ascending byte order of their keys, each key once.
class Object {
 public:
  Object() = default;
  Object(const Object&);
  Object(Object&&) noexcept;
  Object& operator=(const Object&);
  Object& operator=(Object&&) noexcept;
  ~Object();

  // Sorts the members by key; of members with the same key the last one stays.
  static Object from_members(std::vector<Member> members);

  // Inserts the member, or replaces the value of a member with the same key.
  void set(std::string key, Value value);
  const Value* find(std::string_view key) const;
  std::size_t size() const;
  bool empty() const;
  const Member* begin() const;
  const Member* end() const;

  bool operator==(const Object& other) const;

 private:
  std::vector<Member> members_;
};

using Array = std::vector<Value>;

class Value {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };

  Value() = default;
  static Value null() { return Value(); }
  static Value boolean(bool value);
  static Value number(Number value);
  static Value from_unsigned(std::uint64_t value) { return number(Number::from_unsigned(value)); }
  static Value from_signed(std::int64_t value) { return number(Number::from_signed(value)); }
  // NaN and the infinities have no JSON form: they become null.
  static Value from_float(double value);
  static Value string(std::string value);
  static Value array(Array elements);
  static Value object(Object members);

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool as_bool() const { return std::get<bool>(data_); }
  const Number& as_number() const { return std::get<Number>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  Object& as_object() { return std::get<Object>(data_); }

  bool operator==(const Value& other) const;

 private:
  std::variant<std::monostate, bool, Number, std::string, Array, Object> data_;
};

struct Member {
  std::string key;
  Value value;
  bool operator==(const Member& other) const = default;
};

// Defined once Member is complete: a vector of an incomplete type may be declared, not used.
inline std::size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }

// Nesting depth of a value: 0 for a scalar, 1 for an array or object of scalars. Iterative,
// so a tree deeper than the stack allows is measured without recursion.
std::size_t depth_of(const Value& value);

}  // namespace pelmora::json

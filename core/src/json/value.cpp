/*
 * Builds, compares and searches the nodes of the tree. Each factory starts from a default node and
 * fills in the one field or alternative it is for. An object is a vector of members sorted by key:
 * bulk building and single inserts both keep that order, and lookup by binary search and
 * element-wise equality depend on it.
 */
#include "json/value.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

namespace pelmora::json {

Number Number::from_unsigned(std::uint64_t value) {
  Number n;
  n.class_ = Class::Unsigned;
  n.unsigned_ = value;
  return n;
}

Number Number::from_signed(std::int64_t value) {
  // Sending zero and above to Unsigned gives each integer a single form. Since comparison looks at
  // the class first, a 5 from a signed source would otherwise differ from a 5 from an unsigned
  // one.
  if (value >= 0) return from_unsigned(static_cast<std::uint64_t>(value));
  Number n;
  n.class_ = Class::Negative;
  n.negative_ = value;
  return n;
}

Number Number::from_float(double value) {
  Number n;
  n.class_ = Class::Float;
  n.float_ = value;
  return n;
}

double Number::to_double() const {
  switch (class_) {
    // Integers beyond 2^53 may be rounded here, so this is no way to compare or print large ones.
    case Class::Unsigned: return static_cast<double>(unsigned_);
    case Class::Negative: return static_cast<double>(negative_);
    case Class::Float: return float_;
  }
  return float_;
}

bool Number::operator==(const Number& other) const {
  if (class_ != other.class_) return false;
  switch (class_) {
    case Class::Unsigned: return unsigned_ == other.unsigned_;
    case Class::Negative: return negative_ == other.negative_;
    case Class::Float:
      return std::bit_cast<std::uint64_t>(float_) == std::bit_cast<std::uint64_t>(other.float_);
  }
  return false;
}

// Defaulted here and not in the class, because copying or destroying the vector needs the complete
// Member, which the header defines only after Object.
Object::Object(const Object&) = default;
Object::Object(Object&&) noexcept = default;
Object& Object::operator=(const Object&) = default;
Object& Object::operator=(Object&&) noexcept = default;
Object::~Object() = default;

Object Object::from_members(std::vector<Member> members) {
  // Stability keeps members with equal keys in arrival order, so the overwriting loop below ends
  // on the last one: a=1, b=2, a=3 sorts to a=1, a=3, b=2 and leaves a=3, b=2.
  std::stable_sort(members.begin(), members.end(),
                   [](const Member& a, const Member& b) { return a.key < b.key; });
  Object object;
  for (auto& m : members) {
    if (!object.members_.empty() && object.members_.back().key == m.key)
      object.members_.back().value = std::move(m.value);
    else
      object.members_.push_back(std::move(m));
  }
  return object;
}

void Object::set(std::string key, Value value) {
  auto at = std::lower_bound(members_.begin(), members_.end(), key,
                             [](const Member& m, const std::string& k) { return m.key < k; });
  if (at != members_.end() && at->key == key) {
    at->value = std::move(value);
    return;
  }
  // The position found above is the one that keeps the order. Inserting shifts later members and
  // may reallocate, so pointers obtained from find or begin must not be used afterwards.
  members_.insert(at, Member{std::move(key), std::move(value)});
}

const Value* Object::find(std::string_view key) const {
  auto at = std::lower_bound(members_.begin(), members_.end(), key,
                             [](const Member& m, std::string_view k) { return m.key < k; });
  if (at != members_.end() && at->key == key) return &at->value;
  return nullptr;
}

const Member* Object::begin() const { return members_.data(); }
const Member* Object::end() const { return members_.data() + members_.size(); }

bool Object::operator==(const Object& other) const { return members_ == other.members_; }

Value Value::boolean(bool value) {
  Value v;
  v.data_ = value;
  return v;
}

Value Value::number(Number value) {
  Value v;
  v.data_ = value;
  return v;
}

Value Value::from_float(double value) {
  if (!std::isfinite(value)) return Value();
  return number(Number::from_float(value));
}

Value Value::string(std::string value) {
  Value v;
  v.data_ = std::move(value);
  return v;
}

Value Value::array(Array elements) {
  Value v;
  v.data_ = std::move(elements);
  return v;
}

Value Value::object(Object members) {
  Value v;
  v.data_ = std::move(members);
  return v;
}

bool Value::operator==(const Value& other) const { return data_ == other.data_; }

std::size_t depth_of(const Value& value) {
  struct Pending {
    const Value* value;
    std::size_t depth;
  };
  // The root starts at 1, but only containers raise the result: a lone scalar gives 0, an empty
  // array 1, and [[1]] gives 2.
  std::vector<Pending> pending{{&value, 1}};
  std::size_t deepest = 0;
  while (!pending.empty()) {
    auto [v, depth] = pending.back();
    pending.pop_back();
    if (v->kind() == Value::Kind::Array) {
      deepest = std::max(deepest, depth);
      for (const auto& element : v->as_array()) pending.push_back({&element, depth + 1});
    } else if (v->kind() == Value::Kind::Object) {
      deepest = std::max(deepest, depth);
      for (const auto& member : v->as_object()) pending.push_back({&member.value, depth + 1});
    }
  }
  return deepest;
}

}  // namespace pelmora::json

#pragma once
// A read-only view of one JSON value, either in a value tree (a command's parsed argument)
// or in a parsed text (where objects keep their text order and repeated keys). Record
// readers work on nodes, so every route shares one set of reading rules.

#include <cstddef>
#include <string_view>

#include "json/reader.hpp"
#include "json/value.hpp"

namespace pelmora::json {

class Node {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };

  explicit Node(const Value& value) : value_(&value) {}
  Node(const Document& document, std::size_t index) : document_(&document), index_(index) {}

  Kind kind() const;
  bool as_bool() const;
  Number as_number() const;
  std::string_view as_string() const;
  // Elements of an array, members of an object (repeated keys counted).
  std::size_t size() const;

  // Visits the elements of an array in order; the first error stops the walk.
  template <class Visit>  // AppResult<void>(Node)
  AppResult<void> each_element(Visit&& visit) const;
  // Visits the members of an object (text order for a parsed text, key order for a value).
  template <class Visit>  // AppResult<void>(std::string_view key, Node)
  AppResult<void> each_member(Visit&& visit) const;

  // Nesting depth of the subtree: 0 for a scalar, 1 for an array or object of scalars.
  std::size_t depth() const;
  Value to_value() const;

 private:
  const Value* value_ = nullptr;
  const Document* document_ = nullptr;
  std::size_t index_ = 0;
};

// "a string", "an object", … for rejection messages.
std::string_view kind_name(Node::Kind kind);

template <class Visit>
AppResult<void> Node::each_element(Visit&& visit) const {
  if (value_) {
    for (const Value& element : value_->as_array()) PELMORA_TRY_VOID(visit(Node(element)));
    return {};
  }
  for (std::size_t i = document_->first(index_); i < document_->end(index_); i = document_->end(i))
    PELMORA_TRY_VOID(visit(Node(*document_, i)));
  return {};
}

template <class Visit>
AppResult<void> Node::each_member(Visit&& visit) const {
  if (value_) {
    for (const Member& m : value_->as_object())
      PELMORA_TRY_VOID(visit(std::string_view(m.key), Node(m.value)));
    return {};
  }
  for (std::size_t i = document_->first(index_); i < document_->end(index_);) {
    const std::size_t value = document_->end(i);  // the key's end
    PELMORA_TRY_VOID(visit(document_->text(i), Node(*document_, value)));
    i = document_->end(value);
  }
  return {};
}

}  // namespace pelmora::json

/*
 * Each accessor answers from the value tree when the node holds a value pointer, and otherwise
 * from the parsed document at the node's index. A node owns neither, so the source must stay alive
 * while the node, or a string view taken from it, is in use.
 */
#include "json/node.hpp"

#include <algorithm>
#include <vector>

namespace pelmora::json {

Node::Kind Node::kind() const {
  // The cast needs Value::Kind to number its kinds in the same order as Node::Kind.
  if (value_) return static_cast<Kind>(value_->kind());
  switch (document_->kind(index_)) {
    case Document::Kind::Null: return Kind::Null;
    case Document::Kind::Bool: return Kind::Bool;
    case Document::Kind::Number: return Kind::Number;
    case Document::Kind::String:
    case Document::Kind::Key: return Kind::String;
    case Document::Kind::Array: return Kind::Array;
    case Document::Kind::Object: return Kind::Object;
  }
  return Kind::Null;
}

bool Node::as_bool() const { return value_ ? value_->as_bool() : document_->boolean(index_); }

Number Node::as_number() const { return value_ ? value_->as_number() : document_->number(index_); }

std::string_view Node::as_string() const {
  return value_ ? std::string_view(value_->as_string()) : document_->text(index_);
}

std::size_t Node::size() const {
  if (value_) {
    return value_->kind() == Value::Kind::Array ? value_->as_array().size()
                                                : value_->as_object().size();
  }
  return document_->count(index_);
}

std::size_t Node::depth() const {
  if (value_) return depth_of(*value_);
  // Entries in document order: a container's entries follow its head, so a walk that steps
  // into containers (and over scalars) sees every entry once.
  std::vector<std::size_t> open_ends;
  // The open ends are those of the containers around the cursor, so their number is the current
  // depth. For [1,[2]] the root ends at 12, the number at 3 is stepped over, and the array at 6 is
  // pushed as the second open end, giving 2.
  std::size_t deepest = 0;
  for (std::size_t i = index_; i < document_->end(index_);) {
    while (!open_ends.empty() && i >= open_ends.back()) open_ends.pop_back();
    const Document::Kind kind = document_->kind(i);
    if (kind == Document::Kind::Array || kind == Document::Kind::Object) {
      open_ends.push_back(document_->end(i));
      deepest = std::max(deepest, open_ends.size());
      i = document_->first(i);
    } else {
      i = document_->end(i);
    }
  }
  return deepest;
}

// A document's entry is built into a new tree on each call.
Value Node::to_value() const { return value_ ? *value_ : json::to_value(*document_, index_); }

std::string_view kind_name(Node::Kind kind) {
  switch (kind) {
    case Node::Kind::Null: return "null";
    case Node::Kind::Bool: return "a boolean";
    case Node::Kind::Number: return "a number";
    case Node::Kind::String: return "a string";
    case Node::Kind::Array: return "an array";
    case Node::Kind::Object: return "an object";
  }
  return "null";
}

}  // namespace pelmora::json

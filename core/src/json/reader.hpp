#pragma once
// JSON text in. The parser is iterative (an explicit stack), so hostile nesting is refused
// by the depth limit and never reaches the call stack.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "json/rejection.hpp"
#include "json/value.hpp"

namespace pelmora::json {

// One JSON text as parsed, every object member in text order and repeated keys kept, so a
// record reader can see a key given twice. Entries lie in document order; a container's
// entry is followed by its members (a Key entry, then the value) or elements. An index is
// the position of an entry's first word.
//
// A document stays near the size of its text: an entry takes one to three 32-bit words
// (null and booleans one, strings two, numbers and containers three), kept in blocks so that
// growing never copies them, and a string without escapes is read from the text itself. So
// the text must outlive the document.
class Document {
 public:
  enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object, Key };

  Kind kind(std::size_t index) const { return static_cast<Kind>(words_[index] & KIND_BITS); }
  bool boolean(std::size_t index) const { return (words_[index] & FLAG_BIT) != 0; }
  Number number(std::size_t index) const;
  // String and Key: the decoded text.
  std::string_view text(std::size_t index) const;
  // Array: elements; Object: members.
  std::size_t count(std::size_t index) const { return is_container(index) ? words_[index + 1] : 0; }
  // Array and Object: the index of the first element or member.
  std::size_t first(std::size_t index) const { return index + CONTAINER_WORDS; }
  // The index of the first entry after this value (and everything inside it).
  std::size_t end(std::size_t index) const;
  // The root value is entry 0.
  static constexpr std::size_t ROOT = 0;

 private:
  class Parser;
  friend AppResult<Document> parse_document(std::string_view text);

  // The head word: the kind in the low bits, then a flag (a boolean's value, a string held
  // decoded), a number's class, or a string's size in the high bits. Then a container's count
  // and end, a string's offset (in the text, or among the decoded strings), or a number's
  // 64 bits, low word first.
  static constexpr std::uint32_t KIND_BITS = 0x7;
  static constexpr std::uint32_t FLAG_BIT = 0x8;
  static constexpr unsigned CLASS_SHIFT = 3;
  static constexpr unsigned SIZE_SHIFT = 4;
  static constexpr std::size_t CONTAINER_WORDS = 3;

  bool is_container(std::size_t index) const {
    const Kind k = kind(index);
    return k == Kind::Array || k == Kind::Object;
  }

  std::string_view source_;
  std::deque<std::uint32_t> words_;
  std::string decoded_;
};

// Exactly one JSON value with only space, tab, line feed and carriage return around it;
// strings must be valid UTF-8 (escaped surrogates must pair); integers beyond 64 bits become
// floats; a float beyond the 64-bit range is refused and one below it reads as zero. A text
// of 2 GiB or more, or a string of 256 MiB or more, is refused.
AppResult<Document> parse_document(std::string_view text);

// The same, as a value. A key repeated within one object keeps its last value.
AppResult<Value> parse(std::string_view text);

// The value of one parsed entry (and everything inside it) as a tree.
Value to_value(const Document& document, std::size_t index);

}  // namespace pelmora::json

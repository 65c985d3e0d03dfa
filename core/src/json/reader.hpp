#pragma once
// JSON text in. The parser is iterative (an explicit stack), so hostile nesting is refused
// by the depth limit and never reaches the call stack.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "json/rejection.hpp"
#include "json/value.hpp"

namespace pelmora::json {

// One JSON text as parsed, every object member in text order and repeated keys kept, so a
// record reader can see a key given twice. Entries lie in document order; a container's
// entries are followed by its members (a Key entry, then the value) or elements.
class Document {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object, Key };

  struct Entry {
    Kind kind = Kind::Null;
    bool boolean = false;
    Number number;
    std::size_t text_offset = 0;  // String and Key: decoded text in the document's buffer
    std::size_t text_size = 0;
    std::size_t count = 0;  // Array: elements; Object: members
    std::size_t end = 0;    // index of the first entry after this value
  };

  const Entry& entry(std::size_t index) const { return entries_[index]; }
  std::string_view text(const Entry& e) const { return {texts_.data() + e.text_offset, e.text_size}; }
  // The root value is entry 0.
  static constexpr std::size_t ROOT = 0;

 private:
  friend AppResult<Document> parse_document(std::string_view text);
  std::vector<Entry> entries_;
  std::string texts_;
};

// Exactly one JSON value with only space, tab, line feed and carriage return around it;
// strings must be valid UTF-8 (escaped surrogates must pair); integers beyond 64 bits become
// floats; a float beyond the 64-bit range is refused and one below it reads as zero.
AppResult<Document> parse_document(std::string_view text);

// The same, as a value. A key repeated within one object keeps its last value.
AppResult<Value> parse(std::string_view text);

// The value of one parsed entry (and everything inside it) as a tree.
Value to_value(const Document& document, std::size_t index);

}  // namespace pelmora::json

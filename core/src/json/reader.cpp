/*
 * Turns JSON text into a flat run of 32-bit words and, when asked, into a value tree. The parser
 * makes one pass, appending words as it meets each value, while a stack of open containers tells
 * it which count to raise and which end to fill in. Strings are kept as offset and size, into the
 * text or into the buffer of decoded strings. The accessors read back exactly the layout the
 * parser writes, so the two must change together, and to_value walks it with first() and end().
 */
#include "json/reader.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <system_error>

namespace pelmora::json {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The lead byte carries the length and the top bits, and each later byte carries six more. U+20AC
// becomes E2 82 AC. The range is not checked here: read_escape passes no surrogates and nothing
// above U+10FFFF.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decimal order of magnitude of a float token's first significant digit; only consulted when
// the token is out of the 64-bit float range, to tell underflow from overflow.
long long decimal_order(std::string_view token) {
  // The token has already passed read_number, so it is not empty and a digit follows any exponent
  // mark or sign. "123.4" has order 2, "0.05" has order -2, and "1e-400" has order -400.
  std::size_t i = token.front() == '-' ? 1 : 0;
  long long order = 0;
  bool found = false;
  long long integer_digits = 0;
  for (; i < token.size() && is_digit(token[i]); ++i) {
    if (token[i] != '0') found = true;
    if (found) ++integer_digits;
  }
  if (found) order = integer_digits - 1;
  if (i < token.size() && token[i] == '.') {
    long long position = 0;
    for (++i; i < token.size() && is_digit(token[i]); ++i) {
      --position;
      if (!found && token[i] != '0') {
        found = true;
        order = position;
      }
    }
  }
  long long exponent = 0;
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    bool negative = token[++i] == '-';
    if (token[i] == '-' || token[i] == '+') ++i;
    // The cap stops a long run of exponent digits from overflowing, and is still large enough to
    // keep the sign of the result for ordinary tokens.
    for (; i < token.size(); ++i)
      exponent = std::min<long long>(exponent * 10 + (token[i] - '0'), 1'000'000'000);
    if (negative) exponent = -exponent;
  }
  return order + exponent;
}

// Correctly rounded decimal to double. libstdc++ has std::from_chars for floats; the
// WebAssembly libc++ does not, and there strtod is safe because that build never sets a
// locale (on the desktop a GTK locale could turn the decimal point into a comma).
std::optional<double> parse_float(std::string_view token) {
#if defined(__GLIBCXX__)
  double value = 0.0;
  auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  (void)ptr;
  // On a range error from_chars leaves the value untouched and does not say which way it failed,
  // so the order of magnitude decides: a negative order reads as a zero with the token's sign,
  // anything else is refused.
  if (ec == std::errc()) return value;
  if (decimal_order(token) < 0) return token.front() == '-' ? -0.0 : 0.0;
  return std::nullopt;
#else
  // strtod needs a terminated string, which a view into the text is not, hence the copy. It
  // reports overflow as infinity.
  double value = std::strtod(std::string(token).c_str(), nullptr);
  if (std::isinf(value)) return std::nullopt;
  return value;
#endif
}

}  // namespace

// Fills one document from its source text. It writes through a reference, so the document must
// stay in place until run() returns.
class Document::Parser {
 public:
  explicit Parser(Document& document) : text_(document.source_), document_(document) {}

  AppResult<void> run() {
    // Checked before anything is stored, because offsets and indexes are later narrowed to 32 bits
    // without another check.
    if (text_.size() > MAX_TEXT_BYTES) return rejection("text longer than 2 GiB");
    // What the grammar allows at the cursor. A comma leads straight to Value or Key, where a
    // closing bracket is not accepted, so [1,] and {"a":1,} are refused.
    enum class Next { Value, Key, AfterValue };
    Next next = Next::Value;
    skip_space();
    for (;;) {
      if (next == Next::Key) {
        if (at_end() || text_[at_] != '"') return fault("expected a member name");
        PELMORA_TRY_VOID(read_string(Kind::Key));
        // Members are counted at their key and array elements at their value, so an object's value
        // must not raise the count again.
        ++words()[open_.back() + 1];
        skip_space();
        if (at_end() || text_[at_] != ':') return fault("expected ':'");
        ++at_;
        skip_space();
        next = Next::Value;
        continue;
      }
      if (next == Next::Value) {
        if (at_end()) return fault("unexpected end of text");
        if (!open_.empty() && is_array(open_.back())) ++words()[open_.back() + 1];
        char c = text_[at_];
        if (c == '[' || c == '{') {
          if (open_.size() + 1 > MAX_DEPTH) return fault("nesting deeper than 127 levels");
          // The head's index is taken before the push. Count and end start as zero: the count
          // grows with each entry, and the end is known only when the container closes.
          open_.push_back(words().size());
          push(head(c == '[' ? Kind::Array : Kind::Object), 0, 0);
          ++at_;
          skip_space();
          char close = c == '[' ? ']' : '}';
          // An empty container has to close here, since the Value and Key states would refuse its
          // bracket.
          if (!at_end() && text_[at_] == close) {
            ++at_;
            close_container();
            next = Next::AfterValue;
          } else {
            next = c == '[' ? Next::Value : Next::Key;
          }
          continue;
        }
        if (c == '"') {
          PELMORA_TRY_VOID(read_string(Kind::String));
        } else if (c == '-' || is_digit(c)) {
          PELMORA_TRY_VOID(read_number());
        } else if (literal("true")) {
          words().push_back(head(Kind::Bool) | FLAG_BIT);
        } else if (literal("false")) {
          words().push_back(head(Kind::Bool));
        } else if (literal("null")) {
          words().push_back(head(Kind::Null));
        } else {
          return fault("unexpected character");
        }
        next = Next::AfterValue;
        continue;
      }
      // After a complete value: a separator, the end of its container, or the end of text.
      skip_space();
      // Closing a container leaves the state at AfterValue, so this also runs once the root has
      // closed, and then only white space may remain.
      if (open_.empty()) {
        if (!at_end()) return fault("unexpected text after the value");
        return {};
      }
      if (at_end()) return fault("unexpected end of text");
      bool in_array = is_array(open_.back());
      char c = text_[at_];
      if (c == ',') {
        ++at_;
        skip_space();
        next = in_array ? Next::Value : Next::Key;
      } else if (c == (in_array ? ']' : '}')) {
        ++at_;
        close_container();
      } else {
        return fault(in_array ? "expected ',' or ']'" : "expected ',' or '}'");
      }
    }
  }

 private:
  // Offsets and indexes are 32-bit words: a byte of text makes at most one and a half words.
  static constexpr std::size_t MAX_TEXT_BYTES = (std::size_t{1} << 31) - 1;
  // The size shares the head word with four lower bits, which leaves 28 bits, or 268,435,455
  // bytes.
  static constexpr std::size_t MAX_STRING_BYTES = (std::size_t{1} << (32 - SIZE_SHIFT)) - 1;

  static std::uint32_t head(Kind kind) { return static_cast<std::uint32_t>(kind); }
  static std::uint32_t word(std::size_t value) { return static_cast<std::uint32_t>(value); }

  std::deque<std::uint32_t>& words() { return document_.words_; }
  std::string& decoded() { return document_.decoded_; }
  void push(std::uint32_t head, std::uint32_t first, std::uint32_t second) {
    words().push_back(head);
    words().push_back(first);
    words().push_back(second);
  }
  bool is_array(std::size_t index) const { return document_.kind(index) == Kind::Array; }
  // The end is the index the next entry will take, so it must be written after everything inside
  // the container has been pushed.
  void close_container() {
    words()[open_.back() + 2] = word(words().size());
    open_.pop_back();
  }

  bool at_end() const { return at_ >= text_.size(); }
  void skip_space() {
    while (!at_end() && is_space(text_[at_])) ++at_;
  }
  AppError fault(const char* what) const {
    return rejection(std::string(what) + " at byte " + std::to_string(at_));
  }
  // Matches a prefix and moves the cursor only on success. In "truex" the word is accepted here
  // and the x is refused as the next separator.
  bool literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // Reads exactly four digits from the cursor, most significant first. The cursor is never past
  // the end, so the subtraction cannot wrap.
  AppResult<std::uint32_t> hex4() {
    if (text_.size() - at_ < 4) return fault("incomplete \\u escape");
    std::uint32_t cp = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[at_++];
      cp <<= 4;
      if (is_digit(c)) cp |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') cp |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') cp |= static_cast<std::uint32_t>(c - 'A' + 10);
      else return fault("invalid \\u escape");
    }
    return cp;
  }

  // Starts just after the backslash and appends the decoded bytes to the document's buffer;
  // read_string must already have moved the string there.
  AppResult<void> read_escape() {
    std::string& out = decoded();
    if (at_end()) return fault("unterminated string");
    char c = text_[at_++];
    switch (c) {
      case '"': out += '"'; return {};
      case '\\': out += '\\'; return {};
      case '/': out += '/'; return {};
      case 'b': out += '\b'; return {};
      case 'f': out += '\f'; return {};
      case 'n': out += '\n'; return {};
      case 'r': out += '\r'; return {};
      case 't': out += '\t'; return {};
      case 'u': break;
      default: return fault("invalid escape");
    }
    PELMORA_TRY(std::uint32_t cp, hex4());
    // A low half is valid only after a high one, so meeting it first is an error.
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fault("unpaired surrogate escape");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (text_.substr(at_, 2) != "\\u") return fault("unpaired surrogate escape");
      at_ += 2;
      PELMORA_TRY(std::uint32_t low, hex4());
      if (low < 0xDC00 || low > 0xDFFF) return fault("unpaired surrogate escape");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, cp);
    return {};
  }

  // The length of the UTF-8 sequence at the cursor as RFC 3629 allows it (no overlong forms,
  // no surrogates, at most U+10FFFF), or 0.
  std::size_t utf8_length() const {
    // The caller must have a byte at the cursor. The lead byte fixes the length and the range of
    // the second byte, where the special cases lie: E0 and F0 raise the lower bound against
    // overlong forms, ED lowers the upper one against surrogates, and F4 lowers it to stop at
    // U+10FFFF.
    auto byte = [this](std::size_t i) { return static_cast<unsigned char>(text_[at_ + i]); };
    unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) length = 3, low = 0xA0;
    else if (lead >= 0xE1 && lead <= 0xEC) length = 3;
    else if (lead == 0xED) length = 3, high = 0x9F;
    else if (lead >= 0xEE && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) length = 4, low = 0x90;
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else if (lead == 0xF4) length = 4, high = 0x8F;
    else return 0;
    // The length is checked before the later bytes are read, so a sequence cut off by the end of
    // the text is invalid.
    if (text_.size() - at_ < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
      if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
  }

  // A string without escapes stays in the text; the first escape moves it, decoded, to the
  // document's own buffer.
  AppResult<void> read_string(Kind kind) {
    ++at_;  // the opening quote
    const std::size_t start = at_;
    bool moved = false;
    std::size_t moved_at = 0;
    for (;;) {
      if (at_end()) return fault("unterminated string");
      auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        const std::size_t offset = moved ? moved_at : start;
        const std::size_t size = moved ? decoded().size() - moved_at : at_ - start;
        // A larger size would lose its top bits in the shift below. For a decoded string the limit
        // applies to the decoded size, not to its length in the text.
        if (size > MAX_STRING_BYTES) return fault("string longer than 256 MiB");
        // A plain five-byte String has the head 3 | 5 << 4 = 0x53, and a decoded one has 0x5B.
        words().push_back(head(kind) | (moved ? FLAG_BIT : 0) | word(size) << SIZE_SHIFT);
        words().push_back(word(offset));
        ++at_;
        return {};
      }
      if (c == '\\') {
        if (!moved) {
          moved = true;
          moved_at = decoded().size();
          // The part before the first escape is copied once, and from here on each character is
          // appended. Decoding never makes a string longer than its text, so offsets into this
          // buffer fit 32 bits as well.
          decoded().append(text_.substr(start, at_ - start));
        }
        ++at_;
        PELMORA_TRY_VOID(read_escape());
        continue;
      }
      // Control characters must be written as escapes. The closing quote and the backslash were
      // handled above, so what remains is copied as it stands.
      if (c < 0x20) return fault("control character in string");
      const std::size_t length = c < 0x80 ? 1 : utf8_length();
      if (length == 0) return fault("invalid UTF-8");
      if (moved) decoded().append(text_.substr(at_, length));
      at_ += length;
    }
  }

  // All three classes are stored as 64 raw bits, and the class in the head tells number() how to
  // read them back.
  void push_number(const Number& number) {
    std::uint64_t bits = 0;
    switch (number.number_class()) {
      case Number::Class::Unsigned: bits = number.unsigned_value(); break;
      case Number::Class::Negative: bits = static_cast<std::uint64_t>(number.negative_value()); break;
      case Number::Class::Float: bits = std::bit_cast<std::uint64_t>(number.float_value()); break;
    }
    const auto class_bits = static_cast<std::uint32_t>(number.number_class()) << CLASS_SHIFT;
    push(head(Kind::Number) | class_bits, static_cast<std::uint32_t>(bits),
         static_cast<std::uint32_t>(bits >> 32));
  }

  AppResult<void> read_number() {
    std::size_t start = at_;
    bool negative = text_[at_] == '-';
    if (negative) ++at_;
    auto digits = [this] {
      std::size_t from = at_;
      while (!at_end() && is_digit(text_[at_])) ++at_;
      return at_ - from;
    };
    if (at_end() || !is_digit(text_[at_])) return fault("invalid number");
    // A leading zero stands alone: "01" ends the number after the 0, and the 1 is then refused as
    // a separator.
    if (text_[at_] == '0') ++at_;
    else digits();
    bool integer = true;
    if (!at_end() && text_[at_] == '.') {
      ++at_;
      if (digits() == 0) return fault("invalid number");
      integer = false;
    }
    if (!at_end() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (!at_end() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (digits() == 0) return fault("invalid number");
      integer = false;
    }
    std::string_view token = text_.substr(start, at_ - start);
    // The spelling decides the class, not the value: 1000 is kept as an integer, while 1e3 and
    // 1000.0 are floats.
    if (integer) {
      std::string_view magnitude = negative ? token.substr(1) : token;
      std::uint64_t value = 0;
      auto [ptr, ec] = std::from_chars(magnitude.data(), magnitude.data() + magnitude.size(), value);
      (void)ptr;
      constexpr auto LOWEST_MAGNITUDE = std::uint64_t{1} << 63;  // of the smallest int64
      if (ec == std::errc() && (!negative || value <= LOWEST_MAGNITUDE)) {
        // -0 is the integer zero: the text has no fraction, and an integer has no sign of zero.
        push_number(negative && value != 0
                        ? Number::from_signed(-static_cast<std::int64_t>(value - 1) - 1)
                        : Number::from_unsigned(value));
        return {};
      }
      // Beyond 64 bits an integer is kept as the nearest float, like any other number.
    }
    auto value = parse_float(token);
    // Only a magnitude too large comes back empty, so 1e400 is refused while 1e-400 is stored as
    // zero.
    if (!value) return fault("number out of range");
    push_number(Number::from_float(*value));
    return {};
  }

  std::string_view text_;
  Document& document_;
  std::size_t at_ = 0;
  // Indexes of the heads of the containers still open, innermost last. Indexes stay valid as the
  // words grow.
  std::vector<std::size_t> open_;
};

Number Document::number(std::size_t index) const {
  const std::uint64_t bits = words_[index + 1] | static_cast<std::uint64_t>(words_[index + 2]) << 32;
  // No mask is needed after the shift, because a number's head has nothing above its class.
  switch (static_cast<Number::Class>(words_[index] >> CLASS_SHIFT)) {
    case Number::Class::Unsigned: return Number::from_unsigned(bits);
    case Number::Class::Negative: return Number::from_signed(static_cast<std::int64_t>(bits));
    case Number::Class::Float: return Number::from_float(std::bit_cast<double>(bits));
  }
  return Number::from_unsigned(bits);
}

// The view points into the source text or into this document's own buffer, so for an escaped
// string it must not outlive the document.
std::string_view Document::text(std::size_t index) const {
  const std::uint32_t head = words_[index];
  const std::string_view from = (head & FLAG_BIT) ? std::string_view(decoded_) : source_;
  return from.substr(words_[index + 1], head >> SIZE_SHIFT);
}

std::size_t Document::end(std::size_t index) const {
  switch (kind(index)) {
    case Kind::Null:
    case Kind::Bool: return index + 1;
    case Kind::String:
    case Kind::Key: return index + 2;
    case Kind::Number: return index + 3;
    case Kind::Array:
    case Kind::Object: break;
  }
  // A container carries its end, so skipping it takes one read however much it holds.
  return words_[index + 2];
}

AppResult<Document> parse_document(std::string_view text) {
  Document document;
  document.source_ = text;
  PELMORA_TRY_VOID(Document::Parser(document).run());
  // Entries hold offsets rather than pointers, so they stay right when the document is moved out
  // to the caller.
  return document;
}

// The tree gets its own copies of the strings, so unlike a document it does not need the text
// afterwards.
AppResult<Value> parse(std::string_view text) {
  PELMORA_TRY(Document document, parse_document(text));
  return to_value(document, Document::ROOT);
}

Value to_value(const Document& document, std::size_t index) {
  // Recursion here is bounded by the parser's depth limit.
  switch (document.kind(index)) {
    case Document::Kind::Null: return Value::null();
    case Document::Kind::Bool: return Value::boolean(document.boolean(index));
    case Document::Kind::Number: return Value::number(document.number(index));
    case Document::Kind::String:
    case Document::Kind::Key: return Value::string(std::string(document.text(index)));
    case Document::Kind::Array: {
      Array elements;
      elements.reserve(document.count(index));
      for (std::size_t i = document.first(index); i < document.end(index); i = document.end(i))
        elements.push_back(to_value(document, i));
      return Value::array(std::move(elements));
    }
    case Document::Kind::Object: {
      std::vector<Member> members;
      members.reserve(document.count(index));
      // i stands on a Key entry, its end is the value, and the value's end is the next key. In
      // {"a":1} the key is at 3, the value at 5, and the object ends at 8.
      for (std::size_t i = document.first(index); i < document.end(index);
           i = document.end(document.end(i))) {
        members.push_back(Member{std::string(document.text(i)), to_value(document, document.end(i))});
      }
      // Members are handed over in text order with repeated keys included, matching the reserved
      // count; from_members settles the repeats.
      return Value::object(Object::from_members(std::move(members)));
    }
  }
  return Value::null();
}

}  // namespace pelmora::json

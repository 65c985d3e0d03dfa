#pragma once
// Whether JSON text reads as a given record: the same answer as json::read_text<T> followed
// by ==, without building the record that reading would. A writer that checks its own text
// against what it wrote (a session manifest of millions of numbers) compares in place.
//
// Numbers, strings, booleans, optionals, lists and records in object form are compared where
// they stand; every other kind, and a record in array form, is read and compared, so each
// answer keeps the reading rules of record.hpp (presence, repeated keys, nesting, ranges).

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "json/record.hpp"

namespace pelmora::json {

template <class T>
struct Match {
  static bool matches(const Node& node, const T& expected, std::size_t depth) {
    auto read = Codec<T>::read(node, depth);
    return read.ok() && *read == expected;
  }
};

template <>
struct Match<bool> {
  static bool matches(const Node& node, bool expected, std::size_t) {
    return node.kind() == Node::Kind::Bool && node.as_bool() == expected;
  }
};

template <>
struct Match<double> {
  static bool matches(const Node& node, double expected, std::size_t) {
    return node.kind() == Node::Kind::Number && node.as_number().to_double() == expected;
  }
};

template <>
struct Match<std::string> {
  static bool matches(const Node& node, const std::string& expected, std::size_t) {
    return node.kind() == Node::Kind::String && node.as_string() == expected;
  }
};

template <class X>
struct Match<std::optional<X>> {
  static bool matches(const Node& node, const std::optional<X>& expected, std::size_t depth) {
    if (node.kind() == Node::Kind::Null) return !expected.has_value();
    return expected.has_value() && Match<X>::matches(node, *expected, depth);
  }
};

template <class X>
struct Match<std::vector<X>> {
  static bool matches(const Node& node, const std::vector<X>& expected, std::size_t depth) {
    if (node.kind() != Node::Kind::Array || depth > MAX_DEPTH || node.size() != expected.size())
      return false;
    std::size_t at = 0;
    // The walk stops at the first element that differs; the error only says so.
    return node
        .each_element([&](const Node& element) -> AppResult<void> {
          if (!Match<X>::matches(element, expected[at++], depth + 1)) return rejection("differs");
          return {};
        })
        .ok();
  }
};

namespace detail {

// visit(std::integral_constant<size_t, I>) for I = 0 … N-1 while it answers true.
template <std::size_t N, class Visit>
bool all_indexes(Visit&& visit) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (visit(std::integral_constant<std::size_t, I>{}) && ...);
  }(std::make_index_sequence<N>{});
}

}  // namespace detail

template <RecordType T>
  requires(!Codec<T>::HAS_FLATTEN)
struct Match<T> {
  using C = Codec<T>;
  using Fields = typename C::Fields;

  static bool matches(const Node& node, const T& expected, std::size_t depth) {
    if (node.kind() != Node::Kind::Object) {
      auto read = C::read(node, depth);
      return read.ok() && *read == expected;
    }
    if (depth > MAX_DEPTH) return false;
    std::array<bool, C::N> seen{};
    // A repeated known key is refused by reading, and so is a field that differs here; the
    // walk stops at the first of either.
    const bool walked =
        node.each_member([&](std::string_view key, const Node& value) -> AppResult<void> {
              const bool same = detail::all_indexes<C::N>([&](auto i) {
                constexpr std::size_t I = decltype(i)::value;
                const auto& f = std::get<I>(C::TABLE.fields);
                if (f.key != key) return true;
                using M = typename std::tuple_element_t<I, Fields>::Member;
                return !std::exchange(seen[I], true) &&
                       Match<M>::matches(value, expected.*(f.member), depth + 1);
              });
              if (!same) return rejection("differs");
              return {};
            })
            .ok();
    // An absent field reads as its default: none, or the member of a value-initialised record.
    return walked && detail::all_indexes<C::N>([&](auto i) {
             constexpr std::size_t I = decltype(i)::value;
             const auto& f = std::get<I>(C::TABLE.fields);
             using M = typename std::tuple_element_t<I, Fields>::Member;
             if (seen[I]) return true;
             if (f.presence == Presence::Optional) return expected.*(f.member) == M{};
             if (f.presence == Presence::Defaulted)
               return expected.*(f.member) == defaults().*(f.member);
             return false;
           });
  }

 private:
  static const T& defaults() {
    static const T value{};
    return value;
  }
};

// read_text<T>(text) succeeds and equals expected.
template <class T>
bool text_matches(std::string_view text, const T& expected) {
  auto document = parse_document(text);
  return document.ok() && Match<T>::matches(Node(*document, Document::ROOT), expected, 1);
}

}  // namespace pelmora::json

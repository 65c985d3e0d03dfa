#pragma once
// Record mapping: one field table per record gives its JSON reading on every route and its
// writing in both forms. A table lives beside its record and is found by argument-dependent
// lookup on json::Tag<T>:
//
//   enum class Scale { Major, Minor, Chromatic };
//   constexpr auto json_enum(json::Tag<Scale>) {          // names by enumerator value 0, 1, 2
//     return json::enum_names<Scale>("major", "minor", "chromatic");
//   }
//
//   struct VibratoControl { double reduction = 0; std::optional<double> limit_cents; };
//   constexpr auto json_record(json::Tag<VibratoControl>) {
//     return json::record("VibratoControl",
//                         json::field("reduction", &VibratoControl::reduction),
//                         json::field("limitCents", &VibratoControl::limit_cents));
//   }
//
//   struct Settings { std::vector<NoteGain> note_gain; std::optional<VibratoControl> vibrato; … };
//   constexpr auto json_record(json::Tag<Settings>) {
//     return json::record("Settings",
//         json::field("noteGain", &Settings::note_gain, json::Presence::Defaulted,
//                     json::Write::OmitWhenEmpty),
//         json::field("vibrato", &Settings::vibrato, json::Presence::Defaulted,
//                     json::Write::OmitWhenNone), …);
//   }
//
//   using NoteOverride = std::variant<NoteTarget, NoteUnchanged>;   // each a record
//   constexpr auto json_tagged(json::Tag<NoteOverride>) {
//     return json::tagged<NoteOverride>("mode", "target", "unchanged");  // by variant index
//   }
//
//   struct RenderRequest { bool rvc_input = false; HarmonyRequest harmony; };
//   constexpr auto json_record(json::Tag<RenderRequest>) {  // object form only
//     return json::record("RenderRequest",
//         json::field("rvcInput", &RenderRequest::rvc_input, json::Presence::Defaulted),
//         json::flatten(&RenderRequest::harmony));          // read from the other keys
//   }
//
//   AppResult<MusicalKey> key = json::read_value<MusicalKey>(value);   // a value (tree)
//   AppResult<Manifest> m = json::read_text<Manifest>(bytes);           // JSON text
//   AppResult<TuneRequest> r = json::read_request<TuneRequest>(argument); // argument's "request"
//   std::string text = json::write_text(analysis);    // compact, declaration order
//   json::Value value = json::to_value(settings);     // keys sorted: canonical as text
//
// Member kinds: bool, double, integers (range-checked by width), std::string, json::Value
// (any JSON value), std::vector<X> (list), std::array<X, N> (exactly N, e.g. a pair),
// std::optional<X> (null is none), records, enums and tagged variants with tables as above.
//
// Presence on reading (default: Optional for a std::optional member, else Required):
//   Required  — object: the key must be present; array: the position must be present.
//   Optional  — object: absent or null gives none; array: the position must be present.
//   Defaulted — object: absent keeps the member's value in a value-initialised record
//               (write a member initialiser for a default other than T{}); array: may be
//               left off the end. A present value must be of the kind (null only for optional).
// Writing: Always (an optional none is written null), OmitWhenNone, OmitWhenEmpty.
// Text is written in declaration order; a value holds its keys sorted.
//
// Repeated keys: on the text route a repeated known key (a tag key included) is rejected;
// repeated unknown keys are skipped like any unknown key. Nesting deeper than MAX_DEPTH is
// rejected on every route, inside any-value members too.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "json/node.hpp"
#include "json/reader.hpp"
#include "json/rejection.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace pelmora::json {

template <class T>
struct Tag {};

enum class Presence { Required, Optional, Defaulted };
enum class Write { Always, OmitWhenNone, OmitWhenEmpty };

template <class T>
inline constexpr bool IS_OPTIONAL = false;
template <class T>
inline constexpr bool IS_OPTIONAL<std::optional<T>> = true;

template <class Owner, class M>
struct Field {
  using Member = M;
  std::string_view key;
  M Owner::*member;
  Presence presence;
  Write write;
};

template <class Owner, class M>
constexpr Field<Owner, M> field(std::string_view key, M Owner::*member, Presence presence,
                                Write write = Write::Always) {
  return {key, member, presence, write};
}

template <class Owner, class M>
constexpr Field<Owner, M> field(std::string_view key, M Owner::*member,
                                Write write = Write::Always) {
  return {key, member, IS_OPTIONAL<M> ? Presence::Optional : Presence::Required, write};
}

// A member record whose fields stand at the holder's own top level.
template <class Owner, class M>
struct Flatten {
  using Member = M;
  M Owner::*member;
};

template <class Owner, class M>
constexpr Flatten<Owner, M> flatten(M Owner::*member) {
  return {member};
}

template <class... Fields>
struct RecordTable {
  std::string_view name;
  std::tuple<Fields...> fields;
};

template <class... Fields>
constexpr RecordTable<Fields...> record(std::string_view name, Fields... fields) {
  return {name, {fields...}};
}

template <class E, std::size_t N>
struct EnumNames {
  std::array<std::string_view, N> names;
};

template <class E, class... Names>
constexpr EnumNames<E, sizeof...(Names)> enum_names(Names... names) {
  return {{std::string_view(names)...}};
}

template <class V, std::size_t N>
struct TaggedNames {
  std::string_view tag;
  std::array<std::string_view, N> names;
};

template <class V, class... Names>
constexpr TaggedNames<V, sizeof...(Names)> tagged(std::string_view tag, Names... names) {
  static_assert(sizeof...(Names) == std::variant_size_v<V>, "one name per alternative");
  return {tag, {std::string_view(names)...}};
}

template <class T>
concept RecordType = requires { json_record(Tag<T>{}); };
template <class T>
concept EnumType = std::is_enum_v<T> && requires { json_enum(Tag<T>{}); };
template <class T>
concept TaggedType = requires { json_tagged(Tag<T>{}); };

// Reading and writing of one member kind; the specialisations below cover every kind.
template <class T>
struct Codec;

namespace detail {

inline AppError mismatch(std::string_view expected, const Node& found) {
  return rejection("expected " + std::string(expected) + ", found " +
                   std::string(kind_name(found.kind())));
}

inline AppError within(std::string_view where, AppError error) {
  error.message = std::string(where) + ": " + error.message;
  return error;
}

inline AppError too_deep() { return rejection("nesting deeper than 127 levels"); }

template <class T>
inline constexpr bool IS_FLATTEN = false;
template <class Owner, class M>
inline constexpr bool IS_FLATTEN<Flatten<Owner, M>> = true;

template <class Fields, std::size_t... I>
constexpr bool any_flatten(std::index_sequence<I...>) {
  return (IS_FLATTEN<std::tuple_element_t<I, Fields>> || ...);
}

// Calls visit(std::integral_constant<size_t, I>) for I = 0 … N-1 until one returns an error.
template <std::size_t N, class Visit>
AppResult<void> each_index(Visit&& visit) {
  AppResult<void> result;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((result = visit(std::integral_constant<std::size_t, I>{}), result.ok()) && ...);
  }(std::make_index_sequence<N>{});
  return result;
}

// A list of (key, value) entries standing for an object: the set-aside keys of a flattened
// or tagged record.
struct Entry {
  std::string_view key;
  Node value;
};

}  // namespace detail

template <>
struct Codec<bool> {
  static AppResult<bool> read(const Node& node, std::size_t) {
    if (node.kind() != Node::Kind::Bool) return detail::mismatch("a boolean", node);
    return node.as_bool();
  }
  static void write(Writer& writer, bool value) { writer.boolean(value); }
  static Value value(bool value) { return Value::boolean(value); }
};

template <>
struct Codec<double> {
  static AppResult<double> read(const Node& node, std::size_t) {
    if (node.kind() != Node::Kind::Number) return detail::mismatch("a number", node);
    return node.as_number().to_double();
  }
  static void write(Writer& writer, double value) { writer.floating(value); }
  static Value value(double value) { return Value::from_float(value); }
};

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct Codec<T> {
  static std::string expected() {
    return std::string(std::is_signed_v<T> ? "a signed " : "an unsigned ") +
           std::to_string(sizeof(T) * 8) + "-bit integer";
  }
  static AppResult<T> read(const Node& node, std::size_t) {
    if (node.kind() != Node::Kind::Number) return detail::mismatch(expected(), node);
    const Number& number = node.as_number();
    switch (number.number_class()) {
      case Number::Class::Float: break;
      case Number::Class::Unsigned:
        if (number.unsigned_value() <= static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
          return static_cast<T>(number.unsigned_value());
        return rejection(std::to_string(number.unsigned_value()) + " is out of range for " +
                         expected());
      case Number::Class::Negative:
        if constexpr (std::is_signed_v<T>) {
          if (number.negative_value() >= static_cast<std::int64_t>(std::numeric_limits<T>::min()))
            return static_cast<T>(number.negative_value());
        }
        return rejection(std::to_string(number.negative_value()) + " is out of range for " +
                         expected());
    }
    return rejection("expected " + expected() + ", found a number with a fraction or exponent");
  }
  static void write(Writer& writer, T value) {
    if constexpr (std::is_signed_v<T>) writer.signed_integer(value);
    else writer.unsigned_integer(value);
  }
  static Value value(T value) {
    if constexpr (std::is_signed_v<T>) return Value::from_signed(value);
    else return Value::from_unsigned(value);
  }
};

template <>
struct Codec<std::string> {
  static AppResult<std::string> read(const Node& node, std::size_t) {
    if (node.kind() != Node::Kind::String) return detail::mismatch("a string", node);
    return std::string(node.as_string());
  }
  static void write(Writer& writer, const std::string& value) { writer.string(value); }
  static Value value(const std::string& value) { return Value::string(value); }
};

// Any JSON value, held as read.
template <>
struct Codec<Value> {
  static AppResult<Value> read(const Node& node, std::size_t depth) {
    if (depth - 1 + node.depth() > MAX_DEPTH) return detail::too_deep();
    return node.to_value();
  }
  static void write(Writer& writer, const Value& value) { writer.value(value); }
  static Value value(const Value& value) { return value; }
};

template <class X>
struct Codec<std::optional<X>> {
  static AppResult<std::optional<X>> read(const Node& node, std::size_t depth) {
    if (node.kind() == Node::Kind::Null) return std::optional<X>();
    PELMORA_TRY(X value, Codec<X>::read(node, depth));
    return std::optional<X>(std::move(value));
  }
  static void write(Writer& writer, const std::optional<X>& value) {
    if (value) Codec<X>::write(writer, *value);
    else writer.null();
  }
  static Value value(const std::optional<X>& value) {
    return value ? Codec<X>::value(*value) : Value::null();
  }
};

template <class X>
struct Codec<std::vector<X>> {
  static AppResult<std::vector<X>> read(const Node& node, std::size_t depth) {
    if (node.kind() != Node::Kind::Array) return detail::mismatch("an array", node);
    if (depth > MAX_DEPTH) return detail::too_deep();
    std::vector<X> list;
    list.reserve(node.size());
    PELMORA_TRY_VOID(node.each_element([&](const Node& element) -> AppResult<void> {
      auto item = Codec<X>::read(element, depth + 1);
      if (!item.ok())
        return detail::within("[" + std::to_string(list.size()) + "]", std::move(item).error());
      list.push_back(std::move(item).value());
      return {};
    }));
    return list;
  }
  static void write(Writer& writer, const std::vector<X>& list) {
    writer.begin_array();
    for (const X& item : list) Codec<X>::write(writer, item);
    writer.end_array();
  }
  static Value value(const std::vector<X>& list) {
    Array elements;
    elements.reserve(list.size());
    for (const X& item : list) elements.push_back(Codec<X>::value(item));
    return Value::array(std::move(elements));
  }
};

// A fixed number of elements: the pairs of texts and of floats.
template <class X, std::size_t N>
struct Codec<std::array<X, N>> {
  static AppResult<std::array<X, N>> read(const Node& node, std::size_t depth) {
    if (node.kind() != Node::Kind::Array) return detail::mismatch("an array", node);
    if (depth > MAX_DEPTH) return detail::too_deep();
    if (node.size() != N)
      return rejection("expected an array of " + std::to_string(N) + " values, found " +
                       std::to_string(node.size()));
    std::array<X, N> items{};
    std::size_t at = 0;
    PELMORA_TRY_VOID(node.each_element([&](const Node& element) -> AppResult<void> {
      auto item = Codec<X>::read(element, depth + 1);
      if (!item.ok()) return detail::within("[" + std::to_string(at) + "]", std::move(item).error());
      items[at++] = std::move(item).value();
      return {};
    }));
    return items;
  }
  static void write(Writer& writer, const std::array<X, N>& items) {
    writer.begin_array();
    for (const X& item : items) Codec<X>::write(writer, item);
    writer.end_array();
  }
  static Value value(const std::array<X, N>& items) {
    Array elements;
    for (const X& item : items) elements.push_back(Codec<X>::value(item));
    return Value::array(std::move(elements));
  }
};

// A unit enum: its name as a string, or an object whose only key is the name, holding null.
template <EnumType E>
struct Codec<E> {
  static constexpr auto TABLE = json_enum(Tag<E>{});

  static AppResult<E> from_name(std::string_view name) {
    for (std::size_t i = 0; i < TABLE.names.size(); ++i)
      if (TABLE.names[i] == name) return static_cast<E>(i);
    std::string known;
    for (auto n : TABLE.names) known += (known.empty() ? "\"" : ", \"") + std::string(n) + "\"";
    return rejection("unknown name \"" + std::string(name) + "\", expected one of " + known);
  }
  static AppResult<E> read(const Node& node, std::size_t depth) {
    if (node.kind() == Node::Kind::String) return from_name(node.as_string());
    if (node.kind() != Node::Kind::Object) return detail::mismatch("a name", node);
    if (depth > MAX_DEPTH) return detail::too_deep();
    if (node.size() != 1)
      return rejection("expected an object with one name, found " + std::to_string(node.size()));
    std::optional<E> result;
    PELMORA_TRY_VOID(node.each_member([&](std::string_view key, const Node& value) -> AppResult<void> {
      if (value.kind() != Node::Kind::Null) return detail::mismatch("null", value);
      PELMORA_TRY(E e, from_name(key));
      result = e;
      return {};
    }));
    return *result;
  }
  static std::string_view name(E value) { return TABLE.names[static_cast<std::size_t>(value)]; }
  static void write(Writer& writer, E value) { writer.string(name(value)); }
  static Value value(E value) { return Value::string(std::string(name(value))); }
};

template <RecordType T>
struct Codec<T> {
  static constexpr auto TABLE = json_record(Tag<T>{});
  using Fields = std::remove_const_t<decltype(TABLE.fields)>;
  static constexpr std::size_t N = std::tuple_size_v<Fields>;

  static constexpr bool HAS_FLATTEN = detail::any_flatten<Fields>(std::make_index_sequence<N>{});

  static AppResult<T> read(const Node& node, std::size_t depth) {
    if (node.kind() == Node::Kind::Object) {
      if (depth > MAX_DEPTH) return detail::too_deep();
      return read_entries([&](auto&& visit) { return node.each_member(visit); }, depth);
    }
    if (node.kind() == Node::Kind::Array && !HAS_FLATTEN) {
      if (depth > MAX_DEPTH) return detail::too_deep();
      std::vector<Node> elements;
      elements.reserve(node.size());
      PELMORA_TRY_VOID(node.each_element([&](const Node& element) -> AppResult<void> {
        elements.push_back(element);
        return {};
      }));
      return read_positions(elements, depth);
    }
    return detail::mismatch(HAS_FLATTEN ? "an object" : "an object or an array", node);
  }

  // Object form over any sequence of entries: each_entry(visit) calls
  // visit(std::string_view key, Node value) for each entry and stops at the first error.
  // depth is that of the object holding the entries.
  template <class EachEntry>
  static AppResult<T> read_entries(EachEntry&& each_entry, std::size_t depth) {
    T record{};
    std::array<bool, N> seen{};
    std::vector<detail::Entry> aside;
    PELMORA_TRY_VOID(each_entry([&](std::string_view key, const Node& value) -> AppResult<void> {
      std::size_t index = N;
      PELMORA_TRY_VOID(detail::each_index<N>([&](auto i) -> AppResult<void> {
        constexpr std::size_t I = decltype(i)::value;
        if constexpr (!detail::IS_FLATTEN<std::tuple_element_t<I, Fields>>) {
          if (index == N && std::get<I>(TABLE.fields).key == key) index = I;
        }
        return {};
      }));
      if (index == N) {
        if constexpr (HAS_FLATTEN) aside.push_back({key, value});
        return {};
      }
      if (seen[index])
        return rejection("duplicate field \"" + std::string(key) + "\" in " + std::string(TABLE.name));
      seen[index] = true;
      return detail::each_index<N>([&](auto i) -> AppResult<void> {
        constexpr std::size_t I = decltype(i)::value;
        if constexpr (!detail::IS_FLATTEN<std::tuple_element_t<I, Fields>>) {
          if (I == index) return read_field<I>(record, value, depth + 1);
        }
        return {};
      });
    }));
    PELMORA_TRY_VOID(detail::each_index<N>([&](auto i) -> AppResult<void> {
        constexpr std::size_t I = decltype(i)::value;
      if constexpr (detail::IS_FLATTEN<std::tuple_element_t<I, Fields>>) {
        using Inner = typename std::tuple_element_t<I, Fields>::Member;
        auto each_aside = [&](auto&& visit) -> AppResult<void> {
          for (const auto& entry : aside) PELMORA_TRY_VOID(visit(entry.key, entry.value));
          return {};
        };
        PELMORA_TRY(Inner inner, Codec<Inner>::read_entries(each_aside, depth));
        record.*(std::get<I>(TABLE.fields).member) = std::move(inner);
      } else {
        const auto& f = std::get<I>(TABLE.fields);
        if (seen[I]) return {};
        if (f.presence == Presence::Required)
          return rejection("missing field \"" + std::string(f.key) + "\" in " +
                           std::string(TABLE.name));
        if (f.presence == Presence::Optional) record.*(f.member) = {};
      }
      return {};
    }));
    return record;
  }

  // Array form: the fields by position, in declaration order. depth is that of the array.
  static AppResult<T> read_positions(std::span<const Node> elements, std::size_t depth) {
    if constexpr (HAS_FLATTEN) return rejection(std::string(TABLE.name) + " has no array form");
    if (elements.size() > N)
      return rejection("expected at most " + std::to_string(N) + " values for " +
                       std::string(TABLE.name) + ", found " + std::to_string(elements.size()));
    T record{};
    PELMORA_TRY_VOID(detail::each_index<N>([&](auto i) -> AppResult<void> {
        constexpr std::size_t I = decltype(i)::value;
      if constexpr (detail::IS_FLATTEN<std::tuple_element_t<I, Fields>>) {
        return {};
      } else {
        const auto& f = std::get<I>(TABLE.fields);
        if (I < elements.size()) return read_field<I>(record, elements[I], depth + 1);
        if (f.presence == Presence::Defaulted) return {};
        return rejection("the array of " + std::to_string(elements.size()) + " values for " +
                         std::string(TABLE.name) + " ends before field \"" +
                         std::string(f.key) + "\"");
      }
    }));
    return record;
  }

  static void write(Writer& writer, const T& record) {
    writer.begin_object();
    write_members(writer, record);
    writer.end_object();
  }
  static void write_members(Writer& writer, const T& record) {
    (void)detail::each_index<N>([&](auto i) -> AppResult<void> {
        constexpr std::size_t I = decltype(i)::value;
      const auto& f = std::get<I>(TABLE.fields);
      using M = typename std::tuple_element_t<I, Fields>::Member;
      if constexpr (detail::IS_FLATTEN<std::tuple_element_t<I, Fields>>) {
        Codec<M>::write_members(writer, record.*(f.member));
      } else if (!left_out(f, record.*(f.member))) {
        writer.key(f.key);
        Codec<M>::write(writer, record.*(f.member));
      }
      return {};
    });
  }
  static Value value(const T& record) {
    std::vector<Member> members;
    add_members(members, record);
    return Value::object(Object::from_members(std::move(members)));
  }
  static void add_members(std::vector<Member>& members, const T& record) {
    (void)detail::each_index<N>([&](auto i) -> AppResult<void> {
        constexpr std::size_t I = decltype(i)::value;
      const auto& f = std::get<I>(TABLE.fields);
      using M = typename std::tuple_element_t<I, Fields>::Member;
      if constexpr (detail::IS_FLATTEN<std::tuple_element_t<I, Fields>>) {
        Codec<M>::add_members(members, record.*(f.member));
      } else if (!left_out(f, record.*(f.member))) {
        members.push_back(Member{std::string(f.key), Codec<M>::value(record.*(f.member))});
      }
      return {};
    });
  }

 private:
  template <std::size_t I>
  static AppResult<void> read_field(T& record, const Node& value, std::size_t depth) {
    const auto& f = std::get<I>(TABLE.fields);
    using M = typename std::tuple_element_t<I, Fields>::Member;
    auto read = Codec<M>::read(value, depth);
    if (!read.ok()) return detail::within(f.key, std::move(read).error());
    record.*(f.member) = std::move(read).value();
    return {};
  }

  template <class F, class M>
  static bool left_out(const F& f, const M& member) {
    if constexpr (IS_OPTIONAL<M>) {
      if (f.write == Write::OmitWhenNone) return !member.has_value();
    }
    if constexpr (requires { member.empty(); }) {
      if (f.write == Write::OmitWhenEmpty) return member.empty();
    }
    return false;
  }
};

// A tagged record: a std::variant of records. Its object form holds the tag key, naming the
// alternative, beside the alternative's fields; its array form starts with the name.
template <TaggedType V>
struct Codec<V> {
  static constexpr auto TABLE = json_tagged(Tag<V>{});
  static constexpr std::size_t N = std::variant_size_v<V>;

  static AppResult<std::size_t> alternative(const Node& name) {
    if (name.kind() != Node::Kind::String) return detail::mismatch("a string", name);
    for (std::size_t i = 0; i < N; ++i)
      if (TABLE.names[i] == name.as_string()) return i;
    return rejection("unknown variant \"" + std::string(name.as_string()) + "\"");
  }

  static AppResult<V> read(const Node& node, std::size_t depth) {
    if (node.kind() == Node::Kind::Object) {
      if (depth > MAX_DEPTH) return detail::too_deep();
      std::optional<std::size_t> chosen;
      std::vector<detail::Entry> aside;
      PELMORA_TRY_VOID(node.each_member([&](std::string_view key, const Node& value) -> AppResult<void> {
        if (key != TABLE.tag) {
          aside.push_back({key, value});
          return {};
        }
        if (chosen) return rejection("duplicate field \"" + std::string(key) + "\"");
        auto index = alternative(value);
        if (!index.ok()) return detail::within(key, std::move(index).error());
        chosen = *index;
        return {};
      }));
      if (!chosen) return rejection("missing field \"" + std::string(TABLE.tag) + "\"");
      auto each_aside = [&](auto&& visit) -> AppResult<void> {
        for (const auto& entry : aside) PELMORA_TRY_VOID(visit(entry.key, entry.value));
        return {};
      };
      return read_alternative(*chosen, [&](auto codec) { return codec.read_entries(each_aside, depth); });
    }
    if (node.kind() == Node::Kind::Array) {
      if (depth > MAX_DEPTH) return detail::too_deep();
      std::vector<Node> elements;
      PELMORA_TRY_VOID(node.each_element([&](const Node& element) -> AppResult<void> {
        elements.push_back(element);
        return {};
      }));
      if (elements.empty()) return rejection("expected the variant name, found an empty array");
      PELMORA_TRY(std::size_t chosen, alternative(elements.front()));
      std::span<const Node> fields(elements.data() + 1, elements.size() - 1);
      return read_alternative(chosen, [&](auto codec) { return codec.read_positions(fields, depth); });
    }
    return detail::mismatch("an object or an array", node);
  }

  static void write(Writer& writer, const V& variant) {
    writer.begin_object();
    writer.key(TABLE.tag);
    writer.string(TABLE.names[variant.index()]);
    std::visit([&](const auto& alt) { Codec<std::decay_t<decltype(alt)>>::write_members(writer, alt); },
               variant);
    writer.end_object();
  }
  static Value value(const V& variant) {
    std::vector<Member> members;
    members.push_back(Member{std::string(TABLE.tag), Value::string(std::string(TABLE.names[variant.index()]))});
    std::visit([&](const auto& alt) { Codec<std::decay_t<decltype(alt)>>::add_members(members, alt); },
               variant);
    return Value::object(Object::from_members(std::move(members)));
  }

 private:
  // Reads alternative `index` with read(Codec<Alternative>{}) and wraps it in the variant.
  template <class Read>
  static AppResult<V> read_alternative(std::size_t index, Read&& read) {
    std::optional<AppResult<V>> result;
    (void)detail::each_index<N>([&](auto i) -> AppResult<void> {
        constexpr std::size_t I = decltype(i)::value;
      using Alternative = std::variant_alternative_t<I, V>;
      if (I != index) return {};
      auto alt = read(Codec<Alternative>{});
      if (alt.ok()) result.emplace(V(std::in_place_index<I>, std::move(alt).value()));
      else result.emplace(std::move(alt).error());
      return {};
    });
    return std::move(*result);
  }
};

// Route 1 and every nested value: a record read from a value tree.
template <class T>
AppResult<T> read_value(const Value& value) {
  return Codec<T>::read(Node(value), 1);
}

// Route 2: a record read from UTF-8 JSON text holding exactly one value.
template <class T>
AppResult<T> read_text(std::string_view text) {
  PELMORA_TRY(Document document, parse_document(text));
  return Codec<T>::read(Node(document, Document::ROOT), 1);
}

// A command's request record: the value of the key "request" in its argument object. The
// argument object is the outermost level of the nesting limit.
template <class T>
AppResult<T> read_request(const Value& argument) {
  if (argument.kind() != Value::Kind::Object)
    return detail::mismatch("an argument object", Node(argument));
  const Value* request = argument.as_object().find("request");
  if (!request) return rejection("missing key \"request\"");
  auto read = Codec<T>::read(Node(*request), 2);
  if (!read.ok()) return detail::within("request", std::move(read).error());
  return read;
}

// Compact JSON text, record fields in declaration order.
template <class T>
void write(Writer& writer, const T& item) {
  Codec<T>::write(writer, item);
}

template <class T>
std::string write_text(const T& item) {
  std::string out;
  Writer writer(out);
  Codec<T>::write(writer, item);
  return out;
}

// A JSON value, object keys sorted: written as text it is canonical.
template <class T>
Value to_value(const T& item) {
  return Codec<T>::value(item);
}

}  // namespace pelmora::json

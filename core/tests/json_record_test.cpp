#include <gtest/gtest.h>

#include <string>

#include "json/record.hpp"

namespace pelmora {
namespace {

// Test-only records with the shapes the real records take: enums, optional and defaulted
// fields, omitted-when-empty lists, a tagged record, a flattened record, any JSON value.
enum class Scale { Major, Minor, Chromatic };
constexpr auto json_enum(json::Tag<Scale>) {
  return json::enum_names<Scale>("major", "minor", "chromatic");
}

struct Key {
  std::string tonic;
  Scale scale = Scale::Major;
  bool operator==(const Key&) const = default;
};
constexpr auto json_record(json::Tag<Key>) {
  return json::record("Key", json::field("tonic", &Key::tonic), json::field("scale", &Key::scale));
}

struct Gain {
  std::string note_id;
  double gain_db = 0;
  bool operator==(const Gain&) const = default;
};
constexpr auto json_record(json::Tag<Gain>) {
  return json::record("Gain", json::field("noteId", &Gain::note_id),
                      json::field("gainDb", &Gain::gain_db));
}

struct Target {
  std::string note_id;
  std::uint8_t midi = 0;
  bool operator==(const Target&) const = default;
};
constexpr auto json_record(json::Tag<Target>) {
  return json::record("Target", json::field("noteId", &Target::note_id),
                      json::field("midi", &Target::midi));
}
struct Unchanged {
  std::string note_id;
  bool operator==(const Unchanged&) const = default;
};
constexpr auto json_record(json::Tag<Unchanged>) {
  return json::record("Unchanged", json::field("noteId", &Unchanged::note_id));
}
using Override = std::variant<Target, Unchanged>;
constexpr auto json_tagged(json::Tag<Override>) {
  return json::tagged<Override>("mode", "target", "unchanged");
}

struct Settings {
  std::vector<Gain> gains;
  std::optional<double> amount_left;
  std::optional<Key> key;
  double amount = 0;
  std::vector<Override> overrides;
  bool operator==(const Settings&) const = default;
};
constexpr auto json_record(json::Tag<Settings>) {
  using json::Presence, json::Write;
  return json::record(
      "Settings",
      json::field("gains", &Settings::gains, Presence::Defaulted, Write::OmitWhenEmpty),
      json::field("amountLeft", &Settings::amount_left, Presence::Defaulted, Write::OmitWhenNone),
      json::field("key", &Settings::key), json::field("amount", &Settings::amount),
      json::field("overrides", &Settings::overrides));
}

TEST(JsonRecord, ObjectAndArrayFormsReadAlike) {
  struct Case { const char* name; const char* text; };
  const Case cases[] = {
      {"object in declaration order",
       R"({"gains":[{"noteId":"n","gainDb":2}],"key":{"tonic":"A","scale":"minor"},"amount":1,"overrides":[]})"},
      {"keys in another order with an unknown key holding nested junk",
       R"({"zz":[{"a":[]}],"overrides":[],"amount":1,"key":{"scale":"minor","tonic":"A"},"gains":[["n",2.0]]})"},
      {"array form with the optional position filled by null",
       R"([[{"noteId":"n","gainDb":2}],null,["A",{"minor":null}],1.0,[]])"},
  };
  const Settings expected{{{"n", 2.0}}, std::nullopt, Key{"A", Scale::Minor}, 1.0, {}};
  for (const auto& c : cases) {
    auto read = json::read_text<Settings>(c.text);
    ASSERT_TRUE(read.ok()) << c.name << ": " << read.error().message;
    EXPECT_EQ(*read, expected) << c.name;
  }
}

TEST(JsonRecord, TextKeepsDeclarationOrderAndValueSortsKeys) {
  Settings s{{}, std::nullopt, std::nullopt, 0.5, {Target{"n-1", 61}, Unchanged{"n-2"}}};
  EXPECT_EQ(json::write_text(s),
            R"({"key":null,"amount":0.5,"overrides":[{"mode":"target","noteId":"n-1","midi":61},)"
            R"({"mode":"unchanged","noteId":"n-2"}]})");
  EXPECT_EQ(json::write_text(json::to_value(s)),
            R"({"amount":0.5,"key":null,"overrides":[{"midi":61,"mode":"target","noteId":"n-1"},)"
            R"({"mode":"unchanged","noteId":"n-2"}]})");
}

}  // namespace
}  // namespace pelmora

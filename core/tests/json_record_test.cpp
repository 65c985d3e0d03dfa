/*
 * Exercises the mapping between C++ records and JSON in both directions, using small records
 * declared here. Their json_record, json_enum and json_tagged functions describe the fields, names
 * and variants; read_text, read_value and read_request build a record from those descriptions, and
 * write_text and to_value go the other way. Tests of reading mostly list texts with their expected
 * outcome and hand them to expect_outcomes. Tests of writing compare whole texts, so key order and
 * omitted keys count. The nesting limit is tried through text, value and request, since a request
 * adds an outer level of its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json/record.hpp"

namespace pelmora {
namespace {

// Test-only records with the shapes the real records take: enums, optional and defaulted
// fields, omitted-when-empty lists, a tagged record, a flattened record, any JSON value.
enum class Scale { Major, Minor, Chromatic };
// Names go by position: Major is "major", Minor "minor", Chromatic "chromatic". Matching is exact,
// so case and spaces count.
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
// The names follow the order of the variant's alternatives. The tag lives only in the JSON, under
// "mode"; neither struct has a member for it.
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
  // The order here is the order of keys in written text and of positions in array form. key has no
  // options: absent or null reads as none, and none is written as null, whereas amountLeft is left
  // out when none.
  return json::record(
      "Settings",
      json::field("gains", &Settings::gains, Presence::Defaulted, Write::OmitWhenEmpty),
      json::field("amountLeft", &Settings::amount_left, Presence::Defaulted, Write::OmitWhenNone),
      json::field("key", &Settings::key), json::field("amount", &Settings::amount),
      json::field("overrides", &Settings::overrides));
}

struct Harmony {
  std::string analysis_id;
  std::optional<Key> key;
  std::int32_t steps = 0;
  std::vector<std::array<std::string, 2>> merges;
  bool follow = false;
  bool operator==(const Harmony&) const = default;
};
constexpr auto json_record(json::Tag<Harmony>) {
  using json::Presence;
  // merges has no OmitWhenEmpty, so an empty list is still written as [].
  return json::record("Harmony", json::field("analysisId", &Harmony::analysis_id),
                      json::field("key", &Harmony::key, Presence::Defaulted),
                      json::field("steps", &Harmony::steps),
                      json::field("merges", &Harmony::merges, Presence::Defaulted),
                      json::field("follow", &Harmony::follow, Presence::Defaulted));
}

struct RenderRequest {
  bool rvc_input = false;
  Harmony harmony;
  bool operator==(const RenderRequest&) const = default;
};
constexpr auto json_record(json::Tag<RenderRequest>) {
  // flatten puts Harmony's fields beside rvcInput instead of under a key of their own, so the two
  // records must not share a key name.
  return json::record("RenderRequest",
                      json::field("rvcInput", &RenderRequest::rvc_input, json::Presence::Defaulted),
                      json::flatten(&RenderRequest::harmony));
}

struct Save {
  std::string path;
  json::Value ui;
  std::uint64_t count = 0;
  bool operator==(const Save&) const = default;
};
constexpr auto json_record(json::Tag<Save>) {
  return json::record("Save", json::field("path", &Save::path), json::field("ui", &Save::ui),
                      json::field("count", &Save::count, json::Presence::Defaulted));
}

struct Outcome {
  const char* name;
  std::string text;
  bool ok;
};

template <class T>
void expect_outcomes(std::initializer_list<Outcome> cases) {
  for (const auto& c : cases) {
    // A failed expectation does not stop the loop, and an unexpected refusal prints the reader's
    // error after the case name.
    auto read = json::read_text<T>(c.text);
    EXPECT_EQ(read.ok(), c.ok) << c.name << (read.ok() ? "" : ": " + read.error().message);
  }
}

TEST(JsonRecord, ObjectAndArrayFormsReadAlike) {
  struct Case { const char* name; const char* text; };
  // The second and third texts mix the forms: a gain as ["n",2.0] inside an object, and an object
  // gain inside the array form. The gain 2 and the amount 1 are integers in JSON yet fill double
  // fields.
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
  // Going through a Value sorts the keys, inside the overrides too, so midi comes before mode,
  // although the direct text puts the tag first.
  EXPECT_EQ(json::write_text(json::to_value(s)),
            R"({"amount":0.5,"key":null,"overrides":[{"midi":61,"mode":"target","noteId":"n-1"},)"
            R"({"mode":"unchanged","noteId":"n-2"}]})");
}

TEST(JsonRecord, PresenceRules) {
  // Defaulted excuses a missing key, not a null: gains may be absent but not null. amountLeft
  // accepts null because its type is optional, and for the same reason key may be absent without
  // being marked Defaulted.
  expect_outcomes<Settings>({
      {"only the required fields", R"({"amount":1,"overrides":[]})", true},
      {"optional and defaulted optional given null",
       R"({"amountLeft":null,"key":null,"amount":1,"overrides":[]})", true},
      {"missing required list", R"({"amount":1})", false},
      {"required list given null", R"({"amount":1,"overrides":null})", false},
      {"defaulted list given null", R"({"gains":null,"amount":1,"overrides":[]})", false},
      {"required float given null", R"({"amount":null,"overrides":[]})", false},
      {"float given a string", R"({"amount":"1","overrides":[]})", false},
      {"record given null", R"(null)", false},
      {"record given a string", R"("x")", false},
  });
  auto read = json::read_text<Settings>(R"({"amount":1,"overrides":[]})");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, (Settings{{}, std::nullopt, std::nullopt, 1.0, {}}));
}

TEST(JsonRecord, ArrayFormNeedsEveryPositionUpToTheLastRequiredField) {
  // Positions cannot be skipped, so the last required field sets the least number of values. In
  // Settings that is overrides, the fifth of five, which makes five the single valid length.
  expect_outcomes<Settings>({
      {"all five positions", R"([[],null,null,1,[]])", true},
      {"a defaulted position may not be skipped when a required field follows",
       R"([[],null,null,1])", false},
      {"the optional position must be present", R"([[],null])", false},
      {"more values than fields", R"([[],null,null,1,[],0])", false},
      {"empty array", R"([])", false},
  });
  // In Save the last required field is the second, so two or three values do. ui accepts null, but
  // its position must still be there.
  expect_outcomes<Save>({
      {"trailing defaulted field left off", R"(["p",null])", true},
      {"trailing defaulted field given", R"(["p",null,7])", true},
      {"required any-value position missing", R"(["p"])", false},
  });
}

TEST(JsonRecord, KnownKeyRepeatedIsRejectedUnknownRepeatedIsSkipped) {
  // A repeat of a known key is refused even when both values agree. Unknown keys are skipped, but
  // their values must still be valid JSON, so the [1,] fails the read.
  expect_outcomes<Key>({
      {"known key twice", R"({"tonic":"A","tonic":"A","scale":"minor"})", false},
      {"unknown key twice with different kinds", R"({"x":1,"tonic":"A","x":[{}],"scale":"minor"})", true},
      {"unknown key holding malformed JSON", R"({"x":[1,],"tonic":"A","scale":"minor"})", false},
  });
  // The tag counts as a known key too, though it is no member of the variant's struct.
  expect_outcomes<Override>({
      {"tag key twice", R"({"mode":"unchanged","noteId":"n","mode":"unchanged"})", false},
  });
}

TEST(JsonRecord, EnumForms) {
  // The object form is accepted with exactly one key, a known name, holding null. Numbers are not
  // taken as the enumerator's index.
  expect_outcomes<Key>({
      {"name as a string", R"({"tonic":"A","scale":"minor"})", true},
      {"object whose only key holds null", R"({"tonic":"A","scale":{"minor":null}})", true},
      {"other casing", R"({"tonic":"A","scale":"Major"})", false},
      {"trailing space", R"({"tonic":"A","scale":"minor "})", false},
      {"object with two names", R"({"tonic":"A","scale":{"major":null,"minor":null}})", false},
      {"object whose key holds 0", R"({"tonic":"A","scale":{"minor":0}})", false},
      {"empty object", R"({"tonic":"A","scale":{}})", false},
      {"object naming no value", R"({"tonic":"A","scale":{"lydian":null}})", false},
      {"number", R"({"tonic":"A","scale":1})", false},
      {"null", R"({"tonic":"A","scale":null})", false},
  });
}

TEST(JsonRecord, TaggedRecordForms) {
  struct Case { const char* name; const char* text; Override expected; };
  // With the tag last, the other fields pass by before the variant is known, so the type cannot be
  // settled from the first key. In array form the tag is the first element and the variant's
  // fields follow in order.
  const Case read_cases[] = {
      {"tag first", R"({"mode":"target","noteId":"n","midi":60})", Target{"n", 60}},
      {"tag last", R"({"noteId":"n","midi":60,"mode":"target"})", Target{"n", 60}},
      {"fields of another variant are ignored", R"({"mode":"unchanged","noteId":"n","midi":60})",
       Unchanged{"n"}},
      {"array form", R"(["unchanged","n"])", Unchanged{"n"}},
      {"array form with fields", R"(["target","n",61])", Target{"n", 61}},
  };
  for (const auto& c : read_cases) {
    auto read = json::read_text<Override>(c.text);
    ASSERT_TRUE(read.ok()) << c.name << ": " << read.error().message;
    EXPECT_EQ(*read, c.expected) << c.name;
  }
  // The array length is fixed by the variant: three elements for target, two for unchanged. The
  // object form is looser and ignores a surplus midi.
  expect_outcomes<Override>({
      {"missing tag", R"({"noteId":"n","midi":60})", false},
      {"tag in other casing", R"({"mode":"Target","noteId":"n","midi":60})", false},
      {"tag not a string", R"({"mode":1,"noteId":"n"})", false},
      {"variant field missing", R"({"mode":"target","noteId":"n"})", false},
      {"empty array", R"([])", false},
      {"array too short", R"(["target","n"])", false},
      {"array too long", R"(["unchanged","n",60])", false},
  });
  EXPECT_EQ(json::write_text(Override(Unchanged{"n"})), R"({"mode":"unchanged","noteId":"n"})");
}

TEST(JsonRecord, IntegerFieldsTakeWholeNumbersWithinTheirWidth) {
  // The written form decides, not the value: 60.0 and 6e1 both equal 60 but are floats to the
  // parser, so an integer field refuses them.
  expect_outcomes<Target>({
      {"255 fits 8 bits", R"({"noteId":"n","midi":255})", true},
      {"256 does not", R"({"noteId":"n","midi":256})", false},
      {"negative", R"({"noteId":"n","midi":-1})", false},
      {"written with a fraction", R"({"noteId":"n","midi":60.0})", false},
      {"written with an exponent", R"({"noteId":"n","midi":6e1})", false},
      {"fractional", R"({"noteId":"n","midi":60.5})", false},
  });
  expect_outcomes<RenderRequest>({
      {"smallest signed 32-bit", R"({"analysisId":"a","steps":-2147483648})", true},
      {"largest signed 32-bit", R"({"analysisId":"a","steps":2147483647})", true},
      {"beyond signed 32-bit", R"({"analysisId":"a","steps":2147483648})", false},
      {"below signed 32-bit", R"({"analysisId":"a","steps":-2147483649})", false},
      {"whole float", R"({"analysisId":"a","steps":2.0})", false},
  });
  // The second count is 2^64, which parses as a float and so cannot fill the field.
  expect_outcomes<Save>({
      {"largest unsigned 64-bit", R"({"path":"p","ui":null,"count":18446744073709551615})", true},
      {"beyond unsigned 64-bit", R"({"path":"p","ui":null,"count":18446744073709551616})", false},
  });
  // The reverse is allowed: an integer fills a double field, and is written back with a fraction
  // as 1.0.
  auto gain = json::read_text<Gain>(R"({"noteId":"n","gainDb":1})");
  ASSERT_TRUE(gain.ok());
  EXPECT_EQ(json::write_text(*gain), R"({"noteId":"n","gainDb":1.0})");
}

TEST(JsonRecord, PairsHoldExactlyTwoValues) {
  // The std::array of two fixes the length: shorter and longer lists are refused, not padded or
  // cut.
  expect_outcomes<RenderRequest>({
      {"two texts", R"({"analysisId":"a","steps":1,"merges":[["x","y"]]})", true},
      {"one text", R"({"analysisId":"a","steps":1,"merges":[["x"]]})", false},
      {"three texts", R"({"analysisId":"a","steps":1,"merges":[["x","y","z"]]})", false},
      {"a number inside", R"({"analysisId":"a","steps":1,"merges":[["x",1]]})", false},
  });
}

TEST(JsonRecord, FlattenedRequestReadsItsOwnKeyAndTheRecordFromTheRest) {
  // steps, analysisId and key belong to the flattened Harmony, other to neither record. key
  // arrives in array form, and the absent rvcInput, merges and follow keep their defaults.
  auto read = json::read_text<RenderRequest>(
      R"({"steps":3,"other":{"deep":[1]},"analysisId":"a","key":["C","major"]})");
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(*read, (RenderRequest{false, Harmony{"a", Key{"C", Scale::Major}, 3, {}, false}}));
  // Repeated keys are caught inside the flattened part as well, and this request, unlike the plain
  // records above, has no array form.
  expect_outcomes<RenderRequest>({
      {"own key given", R"({"rvcInput":true,"analysisId":"a","steps":1})", true},
      {"own key as a string", R"({"rvcInput":"true","analysisId":"a","steps":1})", false},
      {"own key as null", R"({"rvcInput":null,"analysisId":"a","steps":1})", false},
      {"flattened record missing a required key", R"({"rvcInput":true,"steps":1})", false},
      {"flattened key repeated", R"({"steps":1,"analysisId":"a","steps":2})", false},
      {"array form is not accepted", R"([true,"a",null,1])", false},
  });
  // Written, the flattened fields stand at the top level.
  EXPECT_EQ(json::write_text(*read),
            R"({"rvcInput":false,"analysisId":"a","key":{"tonic":"C","scale":"major"},)"
            R"("steps":3,"merges":[],"follow":false})");
}

// depth counts the arrays around the 1: a depth of 2 gives [[1]], 0 the bare number.
json::Value nested_value(std::size_t depth) {
  json::Value v = json::Value::from_unsigned(1);
  for (std::size_t i = 0; i < depth; ++i) v = json::Value::array({std::move(v)});
  return v;
}

json::Value save_value(json::Value ui) {
  json::Object save;
  save.set("path", json::Value::string("p"));
  save.set("ui", std::move(ui));
  return json::Value::object(std::move(save));
}

TEST(JsonRecord, NestingLimitHoldsOnEveryRoute) {
  // The record is the outermost level, so its any-value member may hold 126 more.
  EXPECT_TRUE(json::read_value<Save>(save_value(nested_value(126))).ok());
  EXPECT_FALSE(json::read_value<Save>(save_value(nested_value(127))).ok());
  // The same limit by text: 1 level for the record and 126 for ui make 127.
  auto text = [](std::size_t depth) {
    return R"({"path":"p","ui":)" + json::write_text(nested_value(depth)) + "}";
  };
  EXPECT_TRUE(json::read_text<Save>(text(126)).ok());
  EXPECT_FALSE(json::read_text<Save>(text(127)).ok());
  // A command's argument object counts as the outermost level.
  json::Object argument;
  // Two outer levels, the argument and the record, leave 125 for ui: 2 + 125 = 127. The second set
  // below replaces the request and raises the total to 128.
  argument.set("request", save_value(nested_value(125)));
  EXPECT_TRUE(json::read_request<Save>(json::Value::object(argument)).ok());
  argument.set("request", save_value(nested_value(126)));
  EXPECT_FALSE(json::read_request<Save>(json::Value::object(argument)).ok());
}

TEST(JsonRecord, RequestIsTheArgumentsRequestKey) {
  auto request = json::parse(R"({"path":"p","ui":{"k":[1,2]}})");
  ASSERT_TRUE(request.ok());
  json::Object argument;
  argument.set("request", *request);
  argument.set("other", json::Value::string("ignored"));
  auto read = json::read_request<Save>(json::Value::object(argument));
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(json::write_text(read->ui), R"({"k":[1,2]})");

  // The read is refused when request is absent, when it is null, since a Save cannot be read from
  // null, and when the argument is an array instead of an object.
  json::Object without;
  without.set("other", *request);
  EXPECT_FALSE(json::read_request<Save>(json::Value::object(without)).ok());
  json::Object null_request;
  null_request.set("request", json::Value::null());
  EXPECT_FALSE(json::read_request<Save>(json::Value::object(null_request)).ok());
  EXPECT_FALSE(json::read_request<Save>(json::Value::array({*request})).ok());
}

TEST(JsonRecord, WrittenOmissionsAndNonFiniteFloats) {
  // NaN has no JSON form, so the required amount is written as null rather than left out.
  Settings s{{}, std::nullopt, std::nullopt, std::nan(""), {}};
  EXPECT_EQ(json::write_text(s), R"({"key":null,"amount":null,"overrides":[]})");
  s.gains = {{"n", 1.5}};
  s.amount_left = 0.25;
  s.key = Key{"A", Scale::Minor};
  EXPECT_EQ(json::write_text(json::to_value(s)),
            R"({"amount":null,"amountLeft":0.25,"gains":[{"gainDb":1.5,"noteId":"n"}],)"
            R"("key":{"scale":"minor","tonic":"A"},"overrides":[]})");
  // A non-finite required float cannot come back; a non-finite optional one comes back as none.
  EXPECT_FALSE(json::read_value<Settings>(json::to_value(s)).ok());
  // With amount finite again, amount_left alone is non-finite. It holds a value, so it is written,
  // as null, and null reads as none.
  s.amount = 1.0;
  s.amount_left = std::numeric_limits<double>::infinity();
  auto back = json::read_value<Settings>(json::to_value(s));
  ASSERT_TRUE(back.ok());
  EXPECT_FALSE(back->amount_left.has_value());
}

TEST(JsonRecord, EqualRecordsGiveIdenticalValueTexts) {
  auto a = json::read_text<Settings>(R"({"overrides":[["target","n",60]],"amount":0.5,"key":["A","minor"]})");
  auto b = json::read_text<Settings>(R"({"key":{"scale":"minor","tonic":"A"},"amount":0.5,"overrides":[{"midi":60,"noteId":"n","mode":"target"}]})");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(json::write_text(json::to_value(*a)), json::write_text(json::to_value(*b)));
  // This is the next double after 0.5, about 1.1e-16 away. The writer must give enough digits to
  // keep the two apart.
  b->amount = 0.50000000000000011;
  EXPECT_NE(json::write_text(json::to_value(*a)), json::write_text(json::to_value(*b)));
}

}  // namespace
}  // namespace pelmora

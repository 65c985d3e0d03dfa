/*
 * Checks the reading of tuning settings and the canonical value text made from them. Small
 * builders produce a minimal object or a full array with a few parts exchanged, and most cases go
 * through two routes, a parsed argument and direct text, which must agree. The value text is the
 * common measure: inputs that mean the same settings must give identical bytes, and a changed
 * value must give different ones. The remaining cases cover note overrides, whose shape depends on
 * their mode, and the separate text of the quantization.
 */
#include <gtest/gtest.h>

#include <string>

#include "records/tuning_codec.hpp"
#include "support/record_json.hpp"

namespace pelmora {
namespace {

using record_json::from_argument;
using record_json::from_text;
using record_json::value_text;

// Holds the six members that these settings need; the speed is the integer 40 so that the value
// below shows it becoming 40.0.
constexpr std::string_view MINIMAL =
    R"({"profile":"natural","preserveFormants":true,"preserveVibrato":false,)"
    R"("correctionAmount":0.8,"correctionSpeedMs":40,"noteOverrides":[]})";

// The absent keyOverride and quantization are written as null and noteOverrides as an empty array,
// but an absent vibrato, vibratoAmount or other list leaves no trace.
constexpr std::string_view MINIMAL_VALUE =
    R"({"correctionAmount":0.8,"correctionSpeedMs":40.0,"keyOverride":null,"noteOverrides":[],)"
    R"("preserveFormants":true,"preserveVibrato":false,"profile":"natural","quantization":null})";

// The minimal settings with the given members in front; a minimal member whose key they
// name is replaced by them.
std::string minimal_with(std::string_view members) {
  // Values are raw JSON, so the profile carries its own quotes while the others are literals.
  const char* minimal[][2] = {{"profile", R"("natural")"},  {"preserveFormants", "true"},
                              {"preserveVibrato", "false"}, {"correctionAmount", "0.8"},
                              {"correctionSpeedMs", "40"},  {"noteOverrides", "[]"}};
  // The members need at least one entry and no comma at either end, since a comma is put before
  // each minimal member that follows.
  std::string text = "{" + std::string(members);
  for (const auto& [key, value] : minimal) {
    // The search covers the whole members text, nested objects included, and takes in the quotes
    // and colon, so "vibrato" cannot be mistaken for part of "preserveVibrato".
    const std::string quoted = std::string("\"") + key + "\":";
    // Skipping the default keeps the key single. Given "profile":{"natural":null}, the default
    // profile is left out; with both present, the text route would refuse the repeat whatever the
    // new value was.
    if (members.find(quoted) != std::string_view::npos) continue;
    text += "," + quoted + value;
  }
  return text + "}";
}

// Eighteen values in declaration order; positions 9 (quantization) and 14 (keyOverride)
// as given.
std::string settings_array(std::string_view quantization, std::string_view key_override) {
  // Positions count from 0. Four lists, a null and four more lists fill 0 to 8, quantization takes
  // 9, and profile to the null after the booleans take 10 to 13. The key override is 14, then 0.8,
  // 40 and the override list end at 17.
  return "[[],[],[],[],null,[],[],[],[]," + std::string(quantization) +
         R"(,"natural",true,false,null,)" + std::string(key_override) + ",0.8,40,[]]";
}

struct SettingsCase {
  const char* name;
  std::string json;
  // The settings' canonical value text, or empty when the reader must reject them.
  std::string value;
};

// Covers what may be absent, null or given as an array. The four optional members accept null,
// lists and booleans do not, and an array must have all 18 values.
TEST(CodecTuning, TuningSettingsPresenceAndForms) {
  const std::string with_q =
      R"({"correctionAmount":0.8,"correctionSpeedMs":40.0,"keyOverride":null,"noteOverrides":[],)"
      R"("preserveFormants":true,"preserveVibrato":false,"profile":"natural",)"
      R"("quantization":{"bpm":120.0,"enabled":true,"phaseSeconds":0.0,"strength":0.5,"subdivision":2}})";
  // For the array of 19 values, an empty list is inserted at index 1, just inside the opening
  // bracket. The array of 17 lacks its final noteOverrides, and the one of 14 stops just before
  // the key override.
  const SettingsCase cases[] = {
      {"minimal settings are written as exactly their value text", std::string(MINIMAL),
       std::string(MINIMAL_VALUE)},
      {"the four optional members given null read the same",
       minimal_with(R"("vibrato":null,"quantization":null,"vibratoAmount":null,"keyOverride":null)"),
       std::string(MINIMAL_VALUE)},
      {"an unknown member is ignored", minimal_with(R"("theme":{"dark":[1,2]})"),
       std::string(MINIMAL_VALUE)},
      {"an 18-value array with null key override", settings_array("null", "null"),
       std::string(MINIMAL_VALUE)},
      {"position 9 of the array is the quantization",
       settings_array(R"({"enabled":true,"bpm":120,"phaseSeconds":0,"subdivision":2,"strength":0.5})",
                      "null"),
       with_q},
      {"an array of 17 values", "[[],[],[],[],null,[],[],[],[],null,\"natural\",true,false,null,null,0.8,40]",
       ""},
      {"an array of 19 values", settings_array("null", "null").insert(1, "[],"), ""},
      {"an array of 14 values", R"([[],[],[],[],null,[],[],[],[],null,"natural",true,false,null])", ""},
      {"noteGain given null", minimal_with(R"("noteGain":null)"), ""},
      {"noteOverrides given null",
       R"({"profile":"natural","preserveFormants":true,"preserveVibrato":false,"correctionAmount":0.8,"correctionSpeedMs":40,"noteOverrides":null})",
       ""},
      {"noteOverrides absent",
       R"({"profile":"natural","preserveFormants":true,"preserveVibrato":false,"correctionAmount":0.8,"correctionSpeedMs":40})",
       ""},
      {"profile absent",
       R"({"preserveFormants":true,"preserveVibrato":false,"correctionAmount":0.8,"correctionSpeedMs":40,"noteOverrides":[]})",
       ""},
      {"profile with a trailing space", minimal_with(R"("profile":"natural ")"), ""},
      {"profile as an object whose only key holds null", minimal_with(R"("profile":{"natural":null})"),
       std::string(MINIMAL_VALUE)},
      {"a boolean given null", minimal_with(R"("preserveVibrato":null)"), ""},
      {"ranges are the engine's to check", minimal_with(R"("correctionAmount":5,"correctionSpeedMs":-1)"),
       R"({"correctionAmount":5.0,"correctionSpeedMs":-1.0,"keyOverride":null,"noteOverrides":[],)"
       R"("preserveFormants":true,"preserveVibrato":false,"profile":"natural","quantization":null})"},
      {"a key override in its array form",
       minimal_with(R"("keyOverride":["A","minor"],"vibratoAmount":0.25,"vibrato":{"reduction":0.5})"),
       R"({"correctionAmount":0.8,"correctionSpeedMs":40.0,"keyOverride":{"scale":"minor","tonic":"A"},)"
       R"("noteOverrides":[],"preserveFormants":true,"preserveVibrato":false,"profile":"natural",)"
       R"("quantization":null,"vibrato":{"limitCents":null,"reduction":0.5},"vibratoAmount":0.25})"},
      {"a vibrato control array of one value", minimal_with(R"("vibrato":[0.5])"), ""},
      {"a vibrato control array of two values", minimal_with(R"("vibrato":[0.5,120])"),
       R"({"correctionAmount":0.8,"correctionSpeedMs":40.0,"keyOverride":null,"noteOverrides":[],)"
       R"("preserveFormants":true,"preserveVibrato":false,"profile":"natural",)"
       R"("quantization":null,"vibrato":{"limitCents":120.0,"reduction":0.5}})"},
      {"a subdivision with a fraction",
       minimal_with(R"("quantization":{"enabled":true,"bpm":120,"phaseSeconds":0,"subdivision":2.5,"strength":1})"),
       ""},
      {"a quantization without one of its five keys",
       minimal_with(R"("quantization":{"enabled":true,"bpm":120,"phaseSeconds":0,"subdivision":2})"), ""},
  };
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs each row as a parsed argument first and then directly as text, so both readers are held
    // to the same result.
    for (bool text_route : {false, true}) {
      auto read = text_route ? from_text<TuningSettings>(c.json) : from_argument<TuningSettings>(c.json);
      // Empty can stand for rejection because the value text of accepted settings has at least its
      // braces.
      if (c.value.empty()) {
        EXPECT_FALSE(read.ok()) << (text_route ? "text" : "argument");
      } else {
        ASSERT_TRUE(read.ok()) << read.error().message;
        EXPECT_EQ(value_text(*read), c.value);
      }
    }
  }
}

TEST(CodecTuning, MinimalSettingsHaveEveryListEmptyAndNoOptionalMember) {
  auto read = from_argument<TuningSettings>(MINIMAL);
  ASSERT_TRUE(read.ok());
  // Only three members are set. The natural profile and preserveVibrato as false must already be
  // the struct's defaults, or the comparison fails.
  TuningSettings expected;
  expected.preserve_formants = true;
  expected.correction_amount = 0.8;
  expected.correction_speed_ms = 40.0;
  EXPECT_EQ(*read, expected);
}

// The mode decides which other fields are needed, and it may come last in an object. Midi is
// limited by its 8-bit width and not by the note range: 200 reads and 300 does not.
TEST(CodecTuning, NoteOverrides) {
  struct Case {
    const char* name;
    const char* entry;
    const char* value;  // the entry's canonical value text; nullptr: rejected
  };
  // Arrays are mode, note id and, for target, midi, with the length fixed by the mode. An extra
  // midi is thus ignored in an unchanged object but refused in an unchanged array, where it makes
  // three values instead of two.
  const Case cases[] = {
      {"mode first", R"({"mode":"target","noteId":"n1","midi":60})",
       R"({"midi":60,"mode":"target","noteId":"n1"})"},
      {"mode last", R"({"noteId":"n1","midi":60,"mode":"target"})",
       R"({"midi":60,"mode":"target","noteId":"n1"})"},
      {"unchanged ignores a midi key", R"({"mode":"unchanged","noteId":"n2","midi":61})",
       R"({"mode":"unchanged","noteId":"n2"})"},
      {"the array form of unchanged", R"(["unchanged","n2"])", R"({"mode":"unchanged","noteId":"n2"})"},
      {"the array form of target", R"(["target","n1",200])", R"({"midi":200,"mode":"target","noteId":"n1"})"},
      {"target without midi", R"({"mode":"target","noteId":"n1"})", nullptr},
      {"no mode", R"({"noteId":"n1","midi":60})", nullptr},
      {"a capital mode", R"({"mode":"Target","noteId":"n1","midi":60})", nullptr},
      {"a midi with a fraction", R"({"mode":"target","noteId":"n1","midi":60.5})", nullptr},
      {"a midi beyond 8 bits", R"({"mode":"target","noteId":"n1","midi":300})", nullptr},
      {"the target array without midi", R"(["target","n1"])", nullptr},
      {"the unchanged array with a midi", R"(["unchanged","n1",60])", nullptr},
      {"an empty array", "[]", nullptr},
      {"neither object nor array", R"("target")", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The entry is tested inside complete settings, so refusing it must refuse the settings as a
    // whole.
    const std::string settings = minimal_with(std::string(R"("noteOverrides":[)") + c.entry + "]");
    for (bool text_route : {false, true}) {
      auto read = text_route ? from_text<TuningSettings>(settings) : from_argument<TuningSettings>(settings);
      if (!c.value) {
        EXPECT_FALSE(read.ok());
        continue;
      }
      ASSERT_TRUE(read.ok()) << read.error().message;
      // The count is asserted before the first entry is used.
      ASSERT_EQ(read->note_overrides.size(), 1u);
      EXPECT_EQ(value_text(read->note_overrides[0]), c.value);
    }
  }
  // Kept apart from the table because it uses only the text route; the table's rows must give the
  // same result on both.
  auto repeated_mode = from_text<TuningSettings>(
      minimal_with(R"("noteOverrides":[{"mode":"unchanged","noteId":"n","mode":"target","midi":60}])"));
  EXPECT_FALSE(repeated_mode.ok()) << "a second mode in JSON text is rejected";
}

// The two inputs differ in key order, in object or array form, and in 3 against 3.0, yet describe
// the same settings.
TEST(CodecTuning, EqualSettingsGiveByteIdenticalValueTexts) {
  const std::string a = minimal_with(
      R"("noteGain":[{"noteId":"x","gainDb":3}],"keyOverride":{"tonic":"D","scale":"major"})");
  const std::string b =
      R"({"keyOverride":["D","major"],"noteOverrides":[],"correctionSpeedMs":40,"correctionAmount":0.8,)"
      R"("preserveVibrato":false,"preserveFormants":true,"profile":{"natural":null},"noteGain":[["x",3.0]]})";
  auto first = from_argument<TuningSettings>(a);
  auto second = from_text<TuningSettings>(b);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(value_text(*first), value_text(*second));
  // Writing the same settings twice must not change the result, as a text used for comparison may
  // not depend on earlier calls.
  EXPECT_EQ(value_text(*first), value_text(*first));
  // The opposite check: moving one gain from 3.0 to 3.5 must show in the text, or different
  // settings would be taken as equal.
  second->note_gain[0].gain_db = 3.5;
  EXPECT_NE(value_text(*first), value_text(*second));
}

TEST(CodecTuning, QuantizationAloneForTheMovesCacheKey) {
  const std::optional<QuantizationSettings> none;
  // No quantization still gives a definite text, null, which differs from that of any grid.
  EXPECT_EQ(json::write_text(none), "null");
  const std::optional<QuantizationSettings> grid = QuantizationSettings{true, 96.0, -0.25, 4, 1.0};
  // Written alone, the quantization keeps its field order, enabled first, whereas inside the
  // settings' value text its keys are sorted and bpm leads. The two texts are therefore not
  // interchangeable.
  EXPECT_EQ(json::write_text(grid),
            R"({"enabled":true,"bpm":96.0,"phaseSeconds":-0.25,"subdivision":4,"strength":1.0})");
}

}  // namespace
}  // namespace pelmora

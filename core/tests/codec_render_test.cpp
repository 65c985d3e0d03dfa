/*
 * Checks the JSON forms of harmony requests, imported harmony requests and finished renders. The
 * harmony tests splice small fragments into a minimal request, read it as a command argument, and
 * compare the result by acceptance, by struct or by sorted value text. The render test works the
 * other way round: it fills a struct, fixes its written text, then reads variants of that text
 * back. Together they pin which members may be absent, null, repeated or given as arrays.
 */
#include <gtest/gtest.h>

#include <string>

#include "records/render_codec.hpp"
#include "records/requests_codec.hpp"
#include "support/record_json.hpp"

namespace pelmora {
namespace {

using record_json::expect_reads;
using record_json::from_text;
using record_json::ReadCase;
using record_json::Route;
using record_json::value_text;

// Spliced into requests as raw JSON, so it must stay one complete object. The amount and speed are
// integers here and come back as 1.0 and 40.0 in the value below.
constexpr const char* SETTINGS =
    R"({"profile":"natural","preserveFormants":true,"preserveVibrato":true,"correctionAmount":1,"correctionSpeedMs":40,"noteOverrides":[]})";

// The optional keyOverride and quantization are absent from the input but appear as null in the
// value text.
constexpr const char* SETTINGS_VALUE =
    R"({"correctionAmount":1.0,"correctionSpeedMs":40.0,"keyOverride":null,"noteOverrides":[],)"
    R"("preserveFormants":true,"preserveVibrato":true,"profile":"natural","quantization":null})";

// render_harmony's argument object with the given members of its request.
AppResult<HarmonyRenderRequest> harmony_request(const std::string& request) {
  // The fragment must be valid JSON. If it is not, the expectation fails and the parse error is
  // returned, so a case meant to be rejected cannot pass unnoticed because of a typing slip.
  auto argument = json::parse(R"({"request":)" + request + "}");
  EXPECT_TRUE(argument.ok()) << request;
  if (!argument.ok()) return std::move(argument).error();
  return json::read_request<HarmonyRenderRequest>(*argument);
}

// The extra text goes straight after the last member, so it must be empty or begin with a comma. A
// case that adds its own steps gives the key twice; in a parsed argument the later value counts,
// which is how 2.0 can be refused although 2 stands before it.
std::string minimal_harmony(const std::string& more) {
  return std::string(R"({"analysisId":"analysis-2","settings":)") + SETTINGS + R"(,"steps":2)" + more +
         "}";
}

// The reader checks shape and integer width, not musical range. Root 12 reads because it fits in 8
// unsigned bits, while 256 and -1 do not; steps of 2147483648 is one more than a signed 32-bit
// integer holds. Optional members may be absent, but of those tried here only key may also be
// null.
TEST(CodecRender, HarmonyRenderRequest) {
  struct Case {
    const char* name;
    std::string request;
    bool reads;
    // Expected flag after a successful read; it has no effect in rows that must be rejected.
    bool rvc_input;
  };
  const Case cases[] = {
      {"only the three required keys", minimal_harmony(""), true, false},
      {"rvcInput true beside an unknown nested key", minimal_harmony(R"(,"rvcInput":true,"extra":{"a":[1]})"),
       true, true},
      {"an unknown key holding null", minimal_harmony(R"(,"other":null)"), true, false},
      {"key null", minimal_harmony(R"(,"key":null)"), true, false},
      {"steps 0 and 15 are the renderer's to refuse", minimal_harmony(R"(,"steps":15)"), true, false},
      {"root 12 is the renderer's to refuse", minimal_harmony(R"(,"chords":[[0,1,12,[]]])"), true, false},
      {"the request as an array holding its fields",
       std::string(R"(["analysis-2",)") + SETTINGS + R"(,null,2])", false, false},
      {"rvcInput null", minimal_harmony(R"(,"rvcInput":null)"), false, false},
      {"rvcInput as the string true", minimal_harmony(R"(,"rvcInput":"true")"), false, false},
      {"steps with a fraction", minimal_harmony(R"(,"steps":2.0)"), false, false},
      {"steps beyond 32 bits", minimal_harmony(R"(,"steps":2147483648)"), false, false},
      {"noteSemitones null", minimal_harmony(R"(,"noteSemitones":null)"), false, false},
      {"chords null", minimal_harmony(R"(,"chords":null)"), false, false},
      {"followChords null", minimal_harmony(R"(,"followChords":null)"), false, false},
      {"chordNotes null", minimal_harmony(R"(,"chordNotes":null)"), false, false},
      {"holdNotes null", minimal_harmony(R"(,"holdNotes":null)"), false, false},
      {"root 256", minimal_harmony(R"(,"chords":[[0,1,256,[]]])"), false, false},
      {"root -1", minimal_harmony(R"(,"chords":[[0,1,-1,[]]])"), false, false},
      {"a chord of three values", minimal_harmony(R"(,"chords":[[0.5,2.0,9]])"), false, false},
      {"a chord of five values", minimal_harmony(R"(,"chords":[[0.5,2.0,9,[9],1]])"), false, false},
      {"settings without noteOverrides",
       R"({"analysisId":"a","steps":2,"settings":{"profile":"natural","preserveFormants":true,"preserveVibrato":true,"correctionAmount":1,"correctionSpeedMs":40}})",
       false, false},
      {"without steps", std::string(R"({"analysisId":"a","settings":)") + SETTINGS + "}", false, false},
      {"null", "null", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = harmony_request(c.request);
    // The message asks for the error only when there is one, since a row can also fail by reading
    // when it should not.
    ASSERT_EQ(read.ok(), c.reads) << (read.ok() ? "" : read.error().message);
    if (read.ok()) {
      EXPECT_EQ(read->rvc_input, c.rvc_input);
    }
  }
}

TEST(CodecRender, HarmonyRequestDefaultsAndValue) {
  auto minimal = harmony_request(minimal_harmony(""));
  ASSERT_TRUE(minimal.ok());
  // The value text is taken from the harmony member alone, so rvcInput is not in it. Lists the
  // request left out appear as empty arrays and followChords as false.
  EXPECT_EQ(value_text(minimal->harmony),
            std::string(R"({"analysisId":"analysis-2","chordNotes":[],"chords":[],"followChords":false,)"
                        R"("holdNotes":[],"key":null,"noteSemitones":[],"settings":)") +
                SETTINGS_VALUE + R"(,"steps":2})");

  auto with_null_key = harmony_request(minimal_harmony(R"(,"key":null)"));
  ASSERT_TRUE(with_null_key.ok());
  // Compares the structs, so a null key and an absent key must give the same request and not
  // merely the same text.
  EXPECT_EQ(with_null_key->harmony, minimal->harmony);

  // Mixes the object and array forms within one list to show that the form is chosen for each
  // entry separately.
  auto full = harmony_request(minimal_harmony(
      R"(,"key":["G","major"],"noteSemitones":[{"noteId":"n","semitones":-3},["n",4]],)"
      R"("chords":[{"start":0.5,"end":2,"root":9,"tones":[9,0,4]}],"followChords":true,)"
      R"("chordNotes":["n"],"holdNotes":["m"])"));
  ASSERT_TRUE(full.ok());
  ASSERT_EQ(full->harmony.note_semitones.size(), 2u) << "both entries are kept; the first counts";
  EXPECT_EQ(full->harmony.note_semitones[0].semitones, -3);
  // Only keys are sorted. The tones stay 9, 0, 4 and the two entries for the same note stay in the
  // order given. The end 2 becomes 2.0, while root and semitones remain integers.
  EXPECT_EQ(value_text(full->harmony),
            std::string(R"({"analysisId":"analysis-2","chordNotes":["n"],)"
                        R"("chords":[{"end":2.0,"root":9,"start":0.5,"tones":[9,0,4]}],"followChords":true,)"
                        R"("holdNotes":["m"],"key":{"scale":"major","tonic":"G"},)"
                        R"("noteSemitones":[{"noteId":"n","semitones":-3},{"noteId":"n","semitones":4}],"settings":)") +
                SETTINGS_VALUE + R"(,"steps":2})");

  // The page may send the keys in any order: the value text is the same.
  auto reordered = harmony_request(
      std::string(R"({"holdNotes":["m"],"chordNotes":["n"],"followChords":true,)") +
      R"("chords":[[0.5,2.0,9,[9,0,4]]],"noteSemitones":[["n",-3],{"semitones":4,"noteId":"n"}],)" +
      R"("key":{"scale":"major","tonic":"G"},"steps":2,"settings":)" + SETTINGS +
      R"(,"analysisId":"analysis-2","rvcInput":false})");
  ASSERT_TRUE(reordered.ok());
  // The chord, key and semitone entries also swap between object and array form here, and rvcInput
  // is now present. None of this may change the text, as it depends on the harmony fields alone.
  EXPECT_EQ(value_text(reordered->harmony), value_text(full->harmony));
}

// Covers writing first and then reading, since the expected texts of the first half are the inputs
// of the second.
TEST(CodecRender, CorrectedAudioText) {
  CorrectedAudio render;
  render.pitch_frames = {{0.0, std::nullopt, 0.0}};
  render.timing_moves = {{1.0, 2.0, 1.0, 1.05}};
  render.corrected_notes = 3;
  render.peak_gain_db = -0.5;
  render.warnings = {"Clipped."};
  render.render_id = "render-4";
  render.asset_id = "asset-1";
  render.duration_seconds = 2.5;
  // Holds the text from pitchFrames to the closing brace but no opening one, so that different
  // leading members can be put in front of it.
  const std::string tail =
      R"("pitchFrames":[{"timeSeconds":0.0,"frequencyHz":null,"confidence":0.0}],)"
      R"("timingMoves":[{"sourceStartSeconds":1.0,"sourceEndSeconds":2.0,"sourceSeconds":1.0,"targetSeconds":1.05}],)"
      R"("correctedNotes":3,"peakGainDb":-0.5,"warnings":["Clipped."],"renderId":"render-4","assetId":"asset-1","durationSeconds":2.5})";
  // An empty processing or envelope version is left out altogether, whereas an empty frequencyHz
  // inside a frame is written as null.
  EXPECT_EQ(json::write_text(render), "{" + tail) << "without processing: begins with pitchFrames";

  CorrectedAudio engine_render = render;
  engine_render.processing = ProcessingStats{12, 10, 0.75};
  engine_render.note_gain_envelope_version = 2;
  const std::string with_head =
      R"({"processing":{"sections":12,"reusedSections":10,"processedSeconds":0.75},"noteGainEnvelopeVersion":2,)" + tail;
  EXPECT_EQ(json::write_text(engine_render), with_head);

  // Null is accepted for both leading members but not written again, so this text comes back as
  // the shorter one without them.
  const std::string null_head = R"({"processing":null,"noteGainEnvelopeVersion":null,)" + tail;
  // Here the two leading members need their places, filled with null; the nine-value case below
  // drops one and is refused.
  const std::string array_form = R"([null,null,[[0,null,0]],[[1,2,1,1.05]],3,-0.5,["Clipped."],"render-4","asset-1",2.5])";
  // The tail already holds a renderId, so this puts the key in twice.
  const std::string repeated = R"({"renderId":"render-9",)" + tail;
  // 4294967295 is the largest unsigned 32-bit value; the next line adds one and must be refused.
  const std::string widest_version = R"({"noteGainEnvelopeVersion":4294967295,)" + tail;
  const std::string too_wide_version = R"({"noteGainEnvelopeVersion":4294967296,)" + tail;
  // Cutting the tail at peakGainDb removes the original correctedNotes along with the two lists
  // before it, so the negative count is not a repeated key.
  const std::string negative_count = R"({"correctedNotes":-1,)" + tail.substr(tail.find("\"peakGainDb\""));
  const ReadCase cases[] = {
      {"written with its head reads back", with_head, with_head},
      {"null head members read as none", null_head, "{" + tail},
      {"the array form of ten values", array_form, "{" + tail},
      {"a key given twice", repeated, std::nullopt},
      {"the widest envelope version", widest_version,
       R"({"noteGainEnvelopeVersion":4294967295,)" + tail},
      {"an envelope version beyond 32 bits", too_wide_version, std::nullopt},
      {"without pitchFrames and with a negative count", negative_count, std::nullopt},
      {"an array of nine values", R"([null,[[0,null,0]],[],3,-0.5,[],"r","a",2.5])", std::nullopt},
  };
  // Read directly from text, the route on which a repeated key is an error.
  expect_reads<CorrectedAudio>(cases, Route::Text);
}

// This request shares fields with the harmony request but is stricter: chords and chordNotes must
// be present, even if empty. An unknown key is still ignored.
TEST(CodecRender, ImportedHarmonyRequestText) {
  const std::string settings = SETTINGS;
  struct Case {
    const char* name;
    std::string json;
    bool reads;
  };
  const Case cases[] = {
      {"all five keys and an unknown one",
       R"({"analysisId":"a","settings":)" + settings + R"(,"voiceKey":"v","chords":[],"chordNotes":["n"],"x":1})",
       true},
      {"without chords, which HarmonyRequest would default",
       R"({"analysisId":"a","settings":)" + settings + R"(,"voiceKey":"v","chordNotes":[]})", false},
      {"without chordNotes", R"({"analysisId":"a","settings":)" + settings + R"(,"voiceKey":"v","chords":[]})",
       false},
      {"without voiceKey", R"({"analysisId":"a","settings":)" + settings + R"(,"chords":[],"chordNotes":[]})",
       false},
      {"a key given twice",
       R"({"analysisId":"a","settings":)" + settings + R"(,"voiceKey":"v","voiceKey":"w","chords":[],"chordNotes":[]})",
       false},
      {"the array form of four values", R"(["a",)" + settings + R"(,"v",[]])", false},
      {"text after the value", R"(["a",)" + settings + R"(,"v",[],[]] x)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(from_text<ImportedHarmonyRequest>(c.json).ok(), c.reads);
  }
  // The two spaces after the closing bracket are accepted, unlike the x in the last case above.
  // The array must hold all five values.
  auto array_form = from_text<ImportedHarmonyRequest>(R"(["a",)" + settings + R"(,"v",[[0,1,0,[0,4,7]]],[]]  )");
  ASSERT_TRUE(array_form.ok());
  EXPECT_EQ(array_form->voice_key, "v");
  // The nested chord is read by position too: [0,1,0,[0,4,7]] gives start 0.0, end 1.0, root 0 and
  // the three tones.
  EXPECT_EQ(array_form->chords, (std::vector<ChordSpan>{{0.0, 1.0, 0, {0, 4, 7}}}));
}

}  // namespace
}  // namespace pelmora

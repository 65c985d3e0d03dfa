/*
 * Pins the JSON form of the audio records: which texts are read, which are refused, and what an
 * accepted value looks like when written. A table pairs each input with the text expected back, or
 * with std::nullopt where the read must fail, and expect_reads runs it for one record type. Two
 * writing routes appear with different key orders: the tables and json::write_text keep the
 * record's own order, while value_text gives the keys alphabetically. The tests share no state, so
 * they can run in any order.
 */
#include <gtest/gtest.h>

#include "records/audio_codec.hpp"
#include "support/record_json.hpp"

namespace pelmora {
namespace {

using record_json::expect_reads;
using record_json::ReadCase;
using record_json::value_text;

TEST(CodecAudio, PitchFrame) {
  // An array is read by position: time, frequency, confidence. In [1.5,0] the 0 lands in the
  // frequency's place and nothing is left for the confidence, so only the object form may omit the
  // frequency. Whole numbers are accepted for these fields and come back with a fraction, 0 as
  // 0.0.
  const ReadCase cases[] = {
      {"an unvoiced frame without the key is written with null", R"({"timeSeconds":1.5,"confidence":0})",
       R"({"timeSeconds":1.5,"frequencyHz":null,"confidence":0.0})"},
      {"null reads as none", R"({"timeSeconds":1.5,"frequencyHz":null,"confidence":0})",
       R"({"timeSeconds":1.5,"frequencyHz":null,"confidence":0.0})"},
      {"the array form with null", "[1.5,null,0]",
       R"({"timeSeconds":1.5,"frequencyHz":null,"confidence":0.0})"},
      {"the array form cannot leave the optional frequency out", "[1.5,0]", std::nullopt},
      {"a voiced frame", R"({"confidence":0.875,"frequencyHz":220,"timeSeconds":0.02})",
       R"({"timeSeconds":0.02,"frequencyHz":220.0,"confidence":0.875})"},
      {"a frequency given as text", R"({"timeSeconds":0,"frequencyHz":"220","confidence":1})",
       std::nullopt},
  };
  expect_reads<PitchFrame>(cases);
  // An empty frequency is still written, as null, so a reader of the output finds the key on
  // unvoiced frames too.
  EXPECT_EQ(value_text(PitchFrame{1.5, std::nullopt, 0.0}),
            R"({"confidence":0.0,"frequencyHz":null,"timeSeconds":1.5})");
}

TEST(CodecAudio, SungNoteSuggestion) {
  // The suggestion is an optional whole number from 0 to 255, unlike the measured pitch beside it,
  // which may have a fraction. That is why 60.0 is refused although its value is whole: the
  // spelling decides, not the value.
  const ReadCase cases[] = {
      {"null suggestion",
       R"({"id":"n","startSeconds":0,"endSeconds":1,"measuredMidi":60.2,"suggestedMidi":null,"confidence":0.9})",
       R"({"id":"n","startSeconds":0.0,"endSeconds":1.0,"measuredMidi":60.2,"suggestedMidi":null,"confidence":0.9})"},
      {"absent suggestion",
       R"({"id":"n","startSeconds":0,"endSeconds":1,"measuredMidi":60.2,"confidence":0.9})",
       R"({"id":"n","startSeconds":0.0,"endSeconds":1.0,"measuredMidi":60.2,"suggestedMidi":null,"confidence":0.9})"},
      {"255 is the widest suggestion", R"(["n",0,1,60.2,255,0.9])",
       R"({"id":"n","startSeconds":0.0,"endSeconds":1.0,"measuredMidi":60.2,"suggestedMidi":255,"confidence":0.9})"},
      {"256 is beyond 8 bits", R"(["n",0,1,60.2,256,0.9])", std::nullopt},
      {"a negative suggestion", R"(["n",0,1,60.2,-1,0.9])", std::nullopt},
      {"a suggestion with a fraction", R"(["n",0,1,60.2,60.0,0.9])", std::nullopt},
  };
  expect_reads<SungNote>(cases);
  SungNote note{"a-note-0", 0.5, 1.0, 60.0, std::nullopt, 1.0};
  EXPECT_EQ(value_text(note),
            R"({"confidence":1.0,"endSeconds":1.0,"id":"a-note-0","measuredMidi":60.0,"startSeconds":0.5,"suggestedMidi":null})");
}

TEST(CodecAudio, AudioMetadataIntegerWidths) {
  // The numbers are passed as text and pasted in unchanged, because the cases depend on their
  // spelling. A numeric parameter would make 44100, 44100.0 and 4.41e4 the same value before the
  // reader saw them.
  const auto metadata = [](const char* rate, const char* channels, const char* duration) {
    return std::string(R"({"assetId":"asset-1","fileName":"take.wav","format":"wav","durationSeconds":)") +
           duration + R"(,"sampleRateHz":)" + rate + R"(,"channels":)" + channels +
           R"(,"bitDepth":24})";
  };
  // Both limits are the largest unsigned values: 2^32 - 1 = 4294967295 for the rate and 2^16 - 1 =
  // 65535 for the channels. Each refused text below spoils one field and keeps the others valid,
  // so a refusal points to that field.
  const std::string widest = metadata("4294967295", "65535", "12");
  const std::string rate_too_wide = metadata("4294967296", "2", "12");
  const std::string rate_as_float = metadata("44100.0", "2", "12");
  const std::string rate_with_exponent = metadata("4.41e4", "2", "12");
  const std::string channels_too_wide = metadata("44100", "65536", "12");
  const ReadCase cases[] = {
      {"the widest rate and channel count; a whole duration reads as a float", widest,
       R"({"assetId":"asset-1","fileName":"take.wav","format":"wav","durationSeconds":12.0,"sampleRateHz":4294967295,"channels":65535,"bitDepth":24})"},
      {"a rate beyond 32 bits", rate_too_wide, std::nullopt},
      {"a rate written with a fraction", rate_as_float, std::nullopt},
      {"a rate written with an exponent", rate_with_exponent, std::nullopt},
      {"channels beyond 16 bits", channels_too_wide, std::nullopt},
      {"the key in another case is unknown, so sampleRateHz is missing",
       R"({"assetId":"a","fileName":"f","format":"wav","durationSeconds":1,"SampleRateHz":44100,"channels":1,"bitDepth":16})",
       std::nullopt},
      {"a format other than wav",
       R"({"assetId":"a","fileName":"f","format":"mp3","durationSeconds":1,"sampleRateHz":44100,"channels":1,"bitDepth":16})",
       std::nullopt},
  };
  expect_reads<AudioMetadata>(cases);
}

TEST(CodecAudio, MusicalKeyAndItsEnums) {
  // An enum has two accepted spellings, its name as a string or an object with that name as its
  // single key and null as its value. Names must match exactly, including case and the sharp sign.
  const ReadCase cases[] = {
      {"the array form", R"(["A","minor"])", R"({"tonic":"A","scale":"minor"})"},
      {"a sharp", R"({"tonic":"C#","scale":"major"})", R"({"tonic":"C#","scale":"major"})"},
      {"an unknown third key holding an array", R"({"scale":"minor","tonic":"A","mood":[1,[2]]})",
       R"({"tonic":"A","scale":"minor"})"},
      {"an enum as an object whose only key holds null", R"({"tonic":{"B":null},"scale":{"minor":null}})",
       R"({"tonic":"B","scale":"minor"})"},
      {"the array without its scale", R"(["A"])", std::nullopt},
      {"the empty object", "{}", std::nullopt},
      {"lower case", R"({"tonic":"c#","scale":"major"})", std::nullopt},
      {"a flat spelling", R"({"tonic":"Db","scale":"major"})", std::nullopt},
      {"a capital scale", R"({"tonic":"C","scale":"Major"})", std::nullopt},
      {"an enum object holding 0", R"({"tonic":"C","scale":{"minor":0}})", std::nullopt},
      {"an enum object with two names", R"({"tonic":"C","scale":{"major":null,"minor":null}})",
       std::nullopt},
      {"an enum given as its number", R"({"tonic":1,"scale":"major"})", std::nullopt},
      {"null", "null", std::nullopt},
  };
  expect_reads<MusicalKey>(cases);
  EXPECT_EQ(value_text(MusicalKey{PitchClass::ASharp, Scale::Chromatic}),
            R"({"scale":"chromatic","tonic":"A#"})");
}

TEST(CodecAudio, EveryPitchClassIsSpelledWithASharp) {
  // The position in this list is the numeric value of the PitchClass, so C is 0 and A is 9.
  // Reordering the enum without this list fails the test.
  const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  for (int pc = 0; pc < 12; ++pc) {
    const MusicalKey key{static_cast<PitchClass>(pc), Scale::Major};
    EXPECT_EQ(json::write_text(key), std::string(R"({"tonic":")") + names[pc] + R"(","scale":"major"})");
  }
}

TEST(CodecAudio, KeyCandidateAndPitchAnalysis) {
  // The temporary list lives until the end of the full expression, so the cases stay valid for the
  // whole call.
  expect_reads<KeyCandidate>(std::initializer_list<ReadCase>{
      {"a key of null", R"({"key":null,"confidence":0.5})", std::nullopt},
      {"the array form", R"([["E","minor"],1])", R"({"key":{"tonic":"E","scale":"minor"},"confidence":1.0})"},
  });
  // A list may be empty but its key may not be absent. In the last case the frame [0,null] has no
  // confidence, and that one failure inside a list refuses the whole record.
  const ReadCase cases[] = {
      {"without warnings", R"({"analysisId":"x","assetId":"y","frames":[],"notes":[],"keyCandidates":[]})",
       std::nullopt},
      {"every list empty",
       R"({"analysisId":"x","assetId":"y","frames":[],"notes":[],"keyCandidates":[],"warnings":[]})",
       R"({"analysisId":"x","assetId":"y","frames":[],"notes":[],"keyCandidates":[],"warnings":[]})"},
      {"a rejected frame rejects the analysis",
       R"({"analysisId":"x","assetId":"y","frames":[[0,null]],"notes":[],"keyCandidates":[],"warnings":[]})",
       std::nullopt},
  };
  expect_reads<PitchAnalysis>(cases);

  // One element in each list is enough to show the nested layout. The values agree with each
  // other: 220 Hz is an octave below 440 Hz, which is MIDI 69, so the note is 69 - 12 = 57.
  PitchAnalysis analysis{"analysis-2", "asset-1", {{0.0, 220.0, 0.9}},
                         {{"analysis-2-note-0", 0.0, 0.02, 57.0, 57, 0.9}},
                         {{{PitchClass::A, Scale::Minor}, 0.8}}, {"Short recording."}};
  // The alphabetical order holds inside nested objects as well, so scale comes before tonic within
  // key.
  EXPECT_EQ(value_text(analysis),
            R"({"analysisId":"analysis-2","assetId":"asset-1","frames":[{"confidence":0.9,"frequencyHz":220.0,"timeSeconds":0.0}],)"
            R"("keyCandidates":[{"confidence":0.8,"key":{"scale":"minor","tonic":"A"}}],)"
            R"("notes":[{"confidence":0.9,"endSeconds":0.02,"id":"analysis-2-note-0","measuredMidi":57.0,"startSeconds":0.0,"suggestedMidi":57}],)"
            R"("warnings":["Short recording."]})");
  auto back = record_json::from_text<PitchAnalysis>(json::write_text(analysis));
  // Must stop the test on failure, since the next line dereferences the result and there is no
  // value to compare after a failed read.
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, analysis);
}

TEST(CodecAudio, TextRouteRejectsARepeatedKey) {
  // Neither the first tonic nor the last one wins: a repeated key makes the read fail even though
  // both values are valid names.
  auto read = record_json::from_text<MusicalKey>(R"({"tonic":"C","scale":"major","tonic":"D"})");
  EXPECT_FALSE(read.ok());
}

}  // namespace
}  // namespace pelmora

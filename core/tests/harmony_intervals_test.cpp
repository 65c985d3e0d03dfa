/*
 * Tests the arithmetic that turns a lead note and a number of scale steps into a harmony interval
 * in semitones. diatonic_offset counts the steps in the key; chord_offset and forced_chord_offset
 * shift that result onto a chord tone when their conditions hold and are otherwise expected to
 * return it unchanged. The remaining tests cover ties between chord tones, the choice of the chord
 * under a time span, and the limits on chords and note ids.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "processing/harmony/intervals.hpp"

namespace pelmora::harmony {
namespace {

const MusicalKey A_MAJOR{PitchClass::A, Scale::Major};
const MusicalKey A_MINOR{PitchClass::A, Scale::Minor};
const MusicalKey C_CHROMATIC{PitchClass::C, Scale::Chromatic};

// A span is start, end, root and tones, with pitch classes counted from C = 0, so 9, 1, 4 is A,
// C#, E.
const ChordSpan A{0, 1, 9, {9, 1, 4}};
const ChordSpan D{0, 1, 2, {2, 6, 9}};
const ChordSpan E{0, 1, 4, {4, 8, 11}};
const ChordSpan F_SHARP_MINOR{0, 1, 6, {6, 9, 1}};

TEST(harmony_intervals, DiatonicOffsetFollowsTheKeysScale) {
  struct Row {
    const char* proves;
    std::int32_t lead;
    std::optional<MusicalKey> key;
    std::int32_t steps;
    std::int32_t expected;
  };
  // Steps count scale notes, so +2 from A goes A, B, C# and gives 4 semitones. C at 72 takes the
  // offset of the B below it, 71 to 74, which is +3. For -3 the pitch class must come out as 9
  // (A), whereas the C++ remainder would be -3.
  const std::vector<Row> rows = {
      {"A +2 is the major third", 69, A_MAJOR, 2, 4},
      {"B +2 is the minor third D", 71, A_MAJOR, 2, 3},
      {"C# +2 is E", 73, A_MAJOR, 2, 3},
      {"A -2 is F#", 69, A_MAJOR, -2, -3},
      {"C# -2 is A", 73, A_MAJOR, -2, -4},
      {"A +4 is the fifth", 69, A_MAJOR, 4, 7},
      {"A -5 is the sixth below", 69, A_MAJOR, -5, -8},
      {"E +7 is an octave", 76, A_MAJOR, 7, 12},
      {"E -7 is an octave below", 76, A_MAJOR, -7, -12},
      {"G# +2 crosses the octave to B", 80, A_MAJOR, 2, 3},
      {"C outside the scale moves as the B below it", 72, A_MAJOR, 2, 3},
      {"A minor +2 is the minor third", 69, A_MINOR, 2, 3},
      {"no key: D is the tonic of D major", 62, std::nullopt, 2, 4},
      {"chromatic key: the lead is a major tonic", 62, C_CHROMATIC, -2, -3},
      {"negative pitches use floored division", -3, A_MAJOR, 2, 4},
      {"two octaves of steps", 69, A_MAJOR, 14, 24},
  };
  for (const Row& r : rows) EXPECT_EQ(diatonic_offset(r.lead, r.key, r.steps), r.expected) << r.proves;
}

TEST(harmony_intervals, ChordOffsetMovesHeldNotesOntoPrimaryTriads) {
  struct Row {
    const char* proves;
    std::int32_t lead;
    double seconds;
    const ChordSpan* chord;
    std::optional<MusicalKey> key;
    std::int32_t steps;
    std::int32_t expected;
  };
  // B over E: two steps up is D at 74, no tone of E, and E at 76 is the nearest tone, giving +5.
  // This shift needs a key, a primary triad of it, a lead that is itself a chord tone, and a held
  // note: 1.0 s counts as held, 0.2 s as passing.
  const std::vector<Row> rows = {
      {"B over E sings E, not D", 71, 1.0, &E, A_MAJOR, 2, 5},
      {"A over D sings D, not C#", 69, 1.0, &D, A_MAJOR, 2, 5},
      {"E over A sings A, not G#", 76, 1.0, &A, A_MAJOR, 2, 5},
      {"A over A keeps the third, already a chord tone", 69, 1.0, &A, A_MAJOR, 2, 4},
      {"over vi the 9th stays", 76, 1.0, &F_SHARP_MINOR, A_MAJOR, 2, 4},
      {"a passing note keeps its scale interval", 71, 0.2, &E, A_MAJOR, 2, 3},
      {"a lead off the chord keeps its scale interval", 73, 1.0, &E, A_MAJOR, 2, 3},
      {"below: the fifth rather than the sixth", 71, 1.0, &E, A_MAJOR, -5, -7},
      {"no chord", 71, 1.0, nullptr, A_MAJOR, 2, 3},
      {"no key is the diatonic interval of no key", 71, 1.0, &E, std::nullopt, 2, 4},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(chord_offset(r.lead, r.seconds, r.chord, r.key, r.steps, std::nullopt), r.expected) << r.proves;
  }
}

TEST(harmony_intervals, ForcedChordOffsetTakesAnyChordTone) {
  // The nearest F above 69 is 77, four semitones from the scale's 73, which is too far to take.
  const ChordSpan only_f{0, 1, 5, {5}};
  struct Row {
    const char* proves;
    std::int32_t lead;
    const ChordSpan* chord;
    std::int32_t steps;
    std::int32_t expected;
  };
  // C# at 61 two steps up is E at 64, not in F#m, so F# at 66 is taken for +5, although F#m is no
  // primary triad of A major.
  const std::vector<Row> rows = {
      {"C# over F#m sings F#", 61, &F_SHARP_MINOR, 2, 5},
      {"B over E sings E", 71, &E, 2, 5},
      {"E over E: G# is a chord tone", 64, &E, 2, 4},
      {"below, at least a minor third away", 61, &F_SHARP_MINOR, -2, -4},
      {"no chord", 61, nullptr, 2, 3},
      {"no tone close enough keeps the scale interval", 69, &only_f, 2, 4},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(forced_chord_offset(r.lead, r.chord, A_MAJOR, r.steps, std::nullopt), r.expected) << r.proves;
  }
  EXPECT_EQ(chord_offset(71, 0.1, &E, A_MAJOR, 2, std::nullopt), 3) << "a short note over E";
  EXPECT_EQ(forced_chord_offset(71, &E, A_MAJOR, 2, std::nullopt), 5) << "whatever its length";
}

TEST(harmony_intervals, TiesGoNearestThePreviousNoteThenLowest) {
  const ChordSpan f_and_a{0, 1, 5, {5, 9}};
  struct Row {
    const char* proves;
    std::optional<std::int32_t> previous;
    std::int32_t expected;
  };
  // The wanted pitch is 60 + 7 = 67, two semitones from both F at 65 and A at 69. A previous
  // harmony at 70 is one away from A and five from F, so A wins with +9.
  const std::vector<Row> rows = {
      {"no previous: the lower", std::nullopt, 5},
      {"previous 70 is nearer A", 70, 9},
      {"previous 67 equally far: the lower", 67, 5},
  };
  for (const Row& r : rows) EXPECT_EQ(chord_tone_offset(60, 7, f_and_a, r.previous), r.expected) << r.proves;
}

TEST(harmony_intervals, ChordAtTakesTheLargestOverlapAndTheLaterOnTies) {
  const std::vector<ChordSpan> chords = {{0, 1, 9, {9, 1, 4}}, {1, 3, 4, {4, 8, 11}}};
  // The span shares 0.2 s with the first chord and 0.6 s with the second. The result points into
  // the vector passed in, so it lasts only as long as that vector's elements.
  EXPECT_EQ(chord_at(chords, 0.8, 1.6), &chords[1]);
  EXPECT_EQ(chord_at(chords, 4.0, 5.0), nullptr);
  EXPECT_EQ(chord_at(chords, 0.5, 1.5), &chords[1]) << "equal overlaps: the later chord";
  EXPECT_EQ(chord_at(chords, 0.2, 0.9), &chords[0]);
}

TEST(harmony_intervals, ValidateChordsLimits) {
  const ChordSpan good{0, 1, 0, {0, 4, 7}};
  ChordSpan nine_tones = good;
  nine_tones.tones = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  ChordSpan eight_tones = good;
  eight_tones.tones = {0, 1, 2, 3, 4, 5, 6, 7};
  ChordSpan empty = good;
  empty.end = empty.start;
  ChordSpan high_root = good;
  high_root.root = 12;
  ChordSpan high_tone = good;
  high_tone.tones = {12};
  ChordSpan not_finite = good;
  // An infinite end does lie after its start, so a test of their order alone would let it through.
  not_finite.end = std::numeric_limits<double>::infinity();

  struct Row {
    const char* proves;
    std::vector<ChordSpan> chords;
    std::vector<std::string> ids;
    std::optional<std::string> message;
  };
  // Counts and lengths are tried at the limit and one beyond. The repeated spans and ids show that
  // overlaps and duplicates are accepted.
  const std::vector<Row> rows = {
      {"4000 chords pass", std::vector<ChordSpan>(4000, good), {}, std::nullopt},
      {"4001 chords fail", std::vector<ChordSpan>(4001, good), {}, "The song's chords are not valid."},
      {"8 tones pass", {eight_tones}, {}, std::nullopt},
      {"9 tones fail", {nine_tones}, {}, "The song's chords are not valid."},
      {"an end at its start fails", {empty}, {}, "The song's chords are not valid."},
      {"root above 11 fails", {high_root}, {}, "The song's chords are not valid."},
      {"tone above 11 fails", {high_tone}, {}, "The song's chords are not valid."},
      {"an infinite end fails", {not_finite}, {}, "The song's chords are not valid."},
      {"100,000 ids pass", {}, std::vector<std::string>(100'000, "n"), std::nullopt},
      {"100,001 ids fail", {}, std::vector<std::string>(100'001, "n"), "The notes set to the chord are not valid."},
      {"an id of 200 bytes passes", {}, {std::string(200, 'x')}, std::nullopt},
      {"an id of 201 bytes fails", {}, {std::string(201, 'x')}, "The notes set to the chord are not valid."},
      {"chords are reported first", {empty}, {std::string(201, 'x')}, "The song's chords are not valid."},
  };
  for (const Row& r : rows) {
    const auto result = validate_chords(r.chords, r.ids);
    if (!r.message) {
      EXPECT_TRUE(result.ok()) << r.proves;
      continue;
    }
    ASSERT_FALSE(result.ok()) << r.proves;
    EXPECT_EQ(result.error(), AppError::make(ErrorCode::InvalidInput, "render_harmony", *r.message)) << r.proves;
  }
}

}  // namespace
}  // namespace pelmora::harmony

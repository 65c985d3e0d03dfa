/*
 * Tests the rules that accept or refuse tuning edits, and the small pitch, time and fade helpers
 * beside them. The settings tests run from tables: expect_case starts with settings that pass,
 * applies one row's edit, validates the result against a three-note analysis and compares the
 * complete error. Opening edits have their own loop, because validate_openings takes a note list
 * instead of settings. The helper tests use hand-built values and frame lists whose expected
 * indexes and medians can be worked out on paper.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "processing/tuning/settings.hpp"

namespace pelmora::tuning {
namespace {

// NaN compares false with every number, so a range check written as "below or above" would let it
// through; the rows using it demand a refusal.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

const std::string AMOUNT = "Correction amount must be 0–100% and speed 0–500 ms.";
const std::string VIBRATO_AMOUNT = "Vibrato amount must be 0–100%.";
const std::string VIBRATO = "Vibrato needs 0–100% reduction and a 10–200 cent limit.";
const std::string GAIN = "Invalid, duplicate or stale note volume edit.";
const std::string NOTE_TUNING = "Note tuning needs a unique note and an amount from 0–100%.";
const std::string NOTE_VIBRATO = "Invalid or duplicate per-note vibrato edit.";
const std::string OLDER = "A note edit belongs to an older analysis.";
const std::string DUPLICATE = "Duplicate note edits are not supported.";
const std::string OPENING_OLDER = "An opening edit belongs to an older analysis.";
const std::string OPENING =
    "Opening edits need a unique note, 0–100% correction, -200–200 cents and 40–1500 ms duration.";

// The stored note number is the measured pitch rounded, so 64.2 becomes 64. The cast to eight bits
// needs a value that rounds into 0–255.
SungNote note(std::string id, double start, double end, double measured) {
  return SungNote{std::move(id), start, end, measured, static_cast<std::uint8_t>(std::round(measured)), 0.95};
}

PitchAnalysis analysis() {
  PitchAnalysis a;
  a.analysis_id = "analysis-1";
  a.asset_id = "asset-1";
  // The pitches fix the distances used below: from 64.2, targets 66 and 67 are 1.8 and 2.8 away;
  // from 64.0, target 66 is exactly 2.0 away; from 127.0, target 128 is in reach but above the
  // MIDI range. N1 lies between the others, so N0 and N2 are not neighbours.
  a.notes = {note("analysis-1-note-0", 76.75, 77.5, 64.2), note("analysis-1-note-1", 78.0, 79.0, 64.0),
             note("analysis-1-note-2", 80.0, 81.0, 127.0)};
  return a;
}

const std::string N0 = "analysis-1-note-0";
const std::string N1 = "analysis-1-note-1";
const std::string N2 = "analysis-1-note-2";

// Both numbers sit on their upper limits, so the unedited settings already test two inclusive
// bounds. Each case departs from this passing state.
TuningSettings valid_settings() {
  TuningSettings s;
  s.correction_amount = 1.0;
  s.correction_speed_ms = 500.0;
  return s;
}

NoteOverride target(std::string id, std::uint8_t midi) {
  return NoteOverride{NoteOverride::Target{std::move(id), midi}};
}
NoteOverride unchanged(std::string id) { return NoteOverride{NoteOverride::Unchanged{std::move(id)}}; }

using Edit = std::function<void(TuningSettings&)>;

struct Case {
  const char* proves;
  Edit edit;
  std::string message;  // empty: the settings pass
};

// Settings are rebuilt on each call, so one row's edit can't leak into the next. A failed ASSERT
// returns from this helper alone, and the calling loop still runs the remaining rows.
void expect_case(const Case& c) {
  TuningSettings settings = valid_settings();
  c.edit(settings);
  const auto result = validate_settings(analysis(), settings);
  if (c.message.empty()) {
    EXPECT_TRUE(result.ok()) << c.proves << ": " << (result.ok() ? "" : result.error().message);
    return;
  }
  ASSERT_FALSE(result.ok()) << c.proves;
  EXPECT_EQ(result.error(), AppError::make(ErrorCode::InvalidInput, "tune_audio", c.message))
      << c.proves;
}

TEST(ValidateSettings, EachRuleAtItsBoundary) {
  // nextafter(1.0, 2.0) is the next double above 1, so even a tiny tolerance in the amount check
  // would fail that row. A target out of reach is refused with the time, the sung note and the
  // target spelled out: 76.75 s, 64.2 and 67 become 01:16.8, E4 and G4. Two overrides of one
  // unknown note report the older analysis, not the duplicate.
  const Case cases[] = {
      {"amount 1 and speed 500 pass", [](TuningSettings&) {}, ""},
      {"amount 0 and speed 0 pass", [](TuningSettings& s) { s.correction_amount = 0; s.correction_speed_ms = 0; }, ""},
      {"amount just above 1", [](TuningSettings& s) { s.correction_amount = std::nextafter(1.0, 2.0); }, AMOUNT},
      {"negative amount", [](TuningSettings& s) { s.correction_amount = -0.01; }, AMOUNT},
      {"NaN amount", [](TuningSettings& s) { s.correction_amount = NaN; }, AMOUNT},
      {"speed 500.1", [](TuningSettings& s) { s.correction_speed_ms = 500.1; }, AMOUNT},
      {"infinite speed", [](TuningSettings& s) { s.correction_speed_ms = INF; }, AMOUNT},
      {"vibrato amount 1 passes", [](TuningSettings& s) { s.vibrato_amount = 1.0; }, ""},
      {"vibrato amount above 1", [](TuningSettings& s) { s.vibrato_amount = 1.01; }, VIBRATO_AMOUNT},
      {"NaN vibrato amount", [](TuningSettings& s) { s.vibrato_amount = NaN; }, VIBRATO_AMOUNT},
      {"no vibrato limit, full reduction", [](TuningSettings& s) { s.vibrato = VibratoControl{1.0, std::nullopt}; }, ""},
      {"limits 10 and 200 pass", [](TuningSettings& s) { s.vibrato = VibratoControl{0.5, 10.0}; }, ""},
      {"limit 200 passes", [](TuningSettings& s) { s.vibrato = VibratoControl{0.5, 200.0}; }, ""},
      {"limit 9.9", [](TuningSettings& s) { s.vibrato = VibratoControl{0.5, 9.9}; }, VIBRATO},
      {"limit 200.5", [](TuningSettings& s) { s.vibrato = VibratoControl{0.5, 200.5}; }, VIBRATO},
      {"reduction above 1", [](TuningSettings& s) { s.vibrato = VibratoControl{1.01, std::nullopt}; }, VIBRATO},
      {"gains of ±12 dB pass", [](TuningSettings& s) { s.note_gain = {{N0, 12.0}, {N1, -12.0}}; }, ""},
      {"gain above 12 dB", [](TuningSettings& s) { s.note_gain = {{N0, 12.01}}; }, GAIN},
      {"gain for a stale note", [](TuningSettings& s) { s.note_gain = {{"analysis-0-note-0", 1.0}}; }, GAIN},
      {"two gains for one note", [](TuningSettings& s) { s.note_gain = {{N0, 1.0}, {N0, 2.0}}; }, GAIN},
      {"note amount 1 passes", [](TuningSettings& s) { s.note_correction = {{N0, 1.0}, {N1, 0.0}}; }, ""},
      {"note amount above 1", [](TuningSettings& s) { s.note_correction = {{N0, 1.1}}; }, NOTE_TUNING},
      {"note amount for a stale note", [](TuningSettings& s) { s.note_correction = {{"gone", 0.5}}; }, NOTE_TUNING},
      {"two note amounts for one note", [](TuningSettings& s) { s.note_correction = {{N0, 0.5}, {N0, 0.5}}; }, NOTE_TUNING},
      {"per-note vibrato passes", [](TuningSettings& s) { s.note_vibrato = {{N0, 1.0, std::nullopt}, {N1, 0.0, 10.0}}; }, ""},
      {"per-note limit 9.9", [](TuningSettings& s) { s.note_vibrato = {{N0, 0.5, 9.9}}; }, NOTE_VIBRATO},
      {"per-note vibrato for a stale note", [](TuningSettings& s) { s.note_vibrato = {{"gone", 0.5, std::nullopt}}; }, NOTE_VIBRATO},
      {"two per-note vibrato edits", [](TuningSettings& s) { s.note_vibrato = {{N1, 0.5, std::nullopt}, {N1, 0.2, std::nullopt}}; }, NOTE_VIBRATO},
      {"target 1.8 away passes", [](TuningSettings& s) { s.note_overrides = {target(N0, 66)}; }, ""},
      {"target exactly 2.0 away passes", [](TuningSettings& s) { s.note_overrides = {target(N1, 66), target(N2, 125)}; }, ""},
      {"unchanged mark passes", [](TuningSettings& s) { s.note_overrides = {unchanged(N0)}; }, ""},
      {"override of a stale note", [](TuningSettings& s) { s.note_overrides = {unchanged("gone")}; }, OLDER},
      {"target and unchanged for one note", [](TuningSettings& s) { s.note_overrides = {target(N0, 64), unchanged(N0)}; }, DUPLICATE},
      {"two overrides for a stale note", [](TuningSettings& s) { s.note_overrides = {unchanged("gone"), unchanged("gone")}; }, OLDER},
      {"target 2.8 away",
       [](TuningSettings& s) { s.note_overrides = {target(N0, 67)}; },
       "The note at 01:16.8 is sung at E4, and a manual target can move it at most two semitones, so G4 is "
       "out of reach. Choose a closer target or leave this note unchanged."},
      {"target above 127 within two semitones",
       [](TuningSettings& s) { s.note_overrides = {target(N2, 128)}; },
       "The note at 01:20.0 is sung at G9, and a manual target can move it at most two semitones, so G#9 is "
       "out of reach. Choose a closer target or leave this note unchanged."},
  };
  for (const Case& c : cases) expect_case(c);
}

// Each edit breaks one rule; applying a rule's edit together with those of every later rule
// must still report that rule, so the order of the checks is the one the user sees.
TEST(ValidateSettings, TheFirstFailingRuleDecides) {
  // A rule's position in this list is its rank. The last entry also fixes an order inside the
  // override list: a first override out of reach is reported before a second one that names an
  // unknown note.
  const std::vector<std::pair<Edit, std::string>> rules = {
      {[](TuningSettings& s) { s.correction_amount = -1.0; }, AMOUNT},
      {[](TuningSettings& s) { s.vibrato_amount = 2.0; }, VIBRATO_AMOUNT},
      {[](TuningSettings& s) { s.vibrato = VibratoControl{2.0, std::nullopt}; }, VIBRATO},
      {[](TuningSettings& s) { s.note_gain = {{"gone", 1.0}}; }, GAIN},
      {[](TuningSettings& s) { s.note_correction = {{"gone", 0.5}}; }, NOTE_TUNING},
      {[](TuningSettings& s) { s.note_vibrato = {{"gone", 0.5, std::nullopt}}; }, NOTE_VIBRATO},
      {[](TuningSettings& s) { s.note_overrides = {target(N0, 67), unchanged("gone")}; },
       "The note at 01:16.8 is sung at E4, and a manual target can move it at most two semitones, so G4 is "
       "out of reach. Choose a closer target or leave this note unchanged."},
  };
  // With first = 0 all seven edits apply and the amount message must win; with first = 6 the
  // override edit stands alone. Each edit writes a different field, so none undoes another.
  for (std::size_t first = 0; first < rules.size(); ++first) {
    Case c{"", [&](TuningSettings& s) {
             for (std::size_t k = first; k < rules.size(); ++k) rules[k].first(s);
           },
           rules[first].second};
    // Kept in a named string because c.proves stores a bare pointer, and the text must still exist
    // when expect_case prints it.
    const std::string name = "rule " + std::to_string(first) + " with every later rule broken";
    c.proves = name.c_str();
    expect_case(c);
  }
}

// Edits are matched against the notes that exist after splits and merges. The later part of a
// split takes the old id plus ":b", a merged note joins both ids with "+", and the id of a note
// that was split counts as stale.
TEST(ValidateSettings, EditsNameTheNotesAfterSplitsAndMerges) {
  const Case cases[] = {
      {"a gain on a split part", [](TuningSettings& s) {
         s.note_splits = {{N0, 77.0}};
         s.note_gain = {{N0 + ":b", 3.0}};
       }, ""},
      {"a gain on a merged note", [](TuningSettings& s) {
         s.note_merges = {{{N1, N2}}};
         s.note_gain = {{N1 + "+" + N2, 3.0}};
       }, ""},
      {"a gain on the note a split replaced is stale", [](TuningSettings& s) {
         s.note_splits = {{N0, 77.0}};
         s.note_gain = {{N0, 3.0}};
       }, GAIN},
      {"a split failure comes before the edits that name its parts", [](TuningSettings& s) {
         // 76.76 is 10 ms after the note starts at 76.75, under the 40 ms minimum. The gain is
         // wrong too, so the split message shows which check comes first.
         s.note_splits = {{N0, 76.76}};
         s.note_gain = {{"gone", 3.0}};
       }, "Split inside the note, at least 40 ms from either end."},
      {"a merge of notes that are not neighbours", [](TuningSettings& s) {
         s.note_merges = {{{N0, N2}}};
       }, "Merged notes must be next to each other."},
  };
  for (const Case& c : cases) expect_case(c);

  const auto plain = validate_settings(analysis(), valid_settings());
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(*plain, analysis().notes);
}

// An unknown id outranks bad numbers in the same edit: the row with amount 5.0, 900 cents and 1 ms
// reports the older analysis. The range ends themselves pass, and one double beyond 40 or 1500 ms
// does not.
TEST(ValidateOpenings, EachCheckAtItsBoundary) {
  const std::vector<SungNote> notes = analysis().notes;
  struct Opening {
    const char* proves;
    std::vector<NoteAttack> attacks;
    std::string message;
  };
  const Opening cases[] = {
      {"bounds pass", {{N0, 1.0, -200.0, 40.0}, {N1, 0.0, 200.0, 1500.0}}, ""},
      {"unknown note, numbers also out of range", {{"gone", 5.0, 900.0, 1.0}}, OPENING_OLDER},
      {"unknown note after a valid one", {{N0, 0.5, 0.0, 100.0}, {"gone", 0.5, 0.0, 100.0}}, OPENING_OLDER},
      {"duration just below 40 ms", {{N0, 0.5, 0.0, std::nextafter(40.0, 0.0)}}, OPENING},
      {"duration just above 1500 ms", {{N0, 0.5, 0.0, std::nextafter(1500.0, 2000.0)}}, OPENING},
      {"shift beyond -200 cents", {{N0, 0.5, -200.5, 100.0}}, OPENING},
      {"NaN amount", {{N0, NaN, 0.0, 100.0}}, OPENING},
      {"one note twice", {{N0, 0.5, 0.0, 100.0}, {N0, 0.5, 0.0, 100.0}}, OPENING},
  };
  for (const Opening& c : cases) {
    const auto result = validate_openings(notes, c.attacks);
    if (c.message.empty()) {
      EXPECT_TRUE(result.ok()) << c.proves;
    } else {
      ASSERT_FALSE(result.ok()) << c.proves;
      EXPECT_EQ(result.error(), AppError::make(ErrorCode::InvalidInput, "tune_audio", c.message)) << c.proves;
    }
  }
  EXPECT_EQ(body_target_error().message,
            "The selected target is more than two semitones from this note's sustained pitch. Choose a closer "
            "target or leave it unchanged.");
}

TEST(NoteTexts, NamesAndClockTimes) {
  // The expected names follow from rounding halves away from zero, then taking floor(n / 12) - 1
  // as the octave. So -12.5 becomes -13, the floor is -2 and the name is B-3; truncating division
  // would miss the octave below zero. NaN reads as note 0. Huge values stop at the 32-bit integer
  // limits: 2147483647 = 12 × 178956970 + 7, which gives G178956969.
  const std::pair<double, const char*> names[] = {
      {60.0, "C4"}, {69.0, "A4"}, {59.5, "C4"}, {-1.0, "B-2"}, {128.0, "G#9"}, {64.2, "E4"},
      {-12.5, "B-3"}, {NaN, "C-1"}, {1e300, "G178956969"}, {-1e300, "E-178956972"},
  };
  for (const auto& [value, text] : names) EXPECT_EQ(note_name(value), text) << value;

  // Rounding to tenths has to come before the minutes are split off: 59.96 must carry to 01:00.0,
  // not print as 00:60.0. Negative times and NaN show as zero.
  const std::pair<double, const char*> clocks[] = {
      {76.75, "01:16.8"}, {-3.0, "00:00.0"}, {59.96, "01:00.0"}, {6000.0, "100:00.0"},
      {0.05, "00:00.1"}, {NaN, "00:00.0"},
  };
  for (const auto& [seconds, text] : clocks) EXPECT_EQ(clock(seconds), text) << seconds;
}

TEST(NearestInKey, InKeyTargets) {
  const MusicalKey c_major{PitchClass::C, Scale::Major};
  const MusicalKey a_minor{PitchClass::A, Scale::Minor};
  struct Row {
    const char* proves;
    double value;
    std::optional<MusicalKey> key;
    double expected;
  };
  // With a key, the closest in-key note within 0–127 wins and a tie goes down. Plain rounding
  // would turn 60.9 into 61, but in A minor C at 60 is 0.9 away and D at 62 is 1.1 away, so 60 is
  // right. Without a key the value is just rounded and may leave that range.
  const Row rows[] = {
      {"equally near D and E: the lower", 63.0, c_major, 62.0},
      {"plain nearest", 60.4, c_major, 60.0},
      {"above the range: highest in key", 130.0, c_major, 127.0},
      {"below the range: lowest in key", -5.0, c_major, 0.0},
      {"C# between C and D: the lower", 61.0, c_major, 60.0},
      {"A minor has C, not C#", 60.9, a_minor, 60.0},
      {"no key: halves away from zero", -0.5, std::nullopt, -1.0},
      {"no key: 60.5 rounds up", 60.5, std::nullopt, 61.0},
      {"no key: no clamping", 131.2, std::nullopt, 131.0},
  };
  for (const Row& r : rows) EXPECT_EQ(nearest_in_key(r.value, r.key), r.expected) << r.proves;
}

// Frames every 0.02 s from t0, steady at the given MIDI pitch.
std::vector<PitchFrame> steady_frames(double t0, std::size_t count, double pitch, double confidence = 1.0) {
  std::vector<PitchFrame> frames;
  for (std::size_t i = 0; i < count; ++i) {
    // Turns a MIDI pitch into hertz: 69 is 440 Hz and 12 semitones double it.
    frames.push_back({t0 + 0.02 * static_cast<double>(i), 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0), confidence});
  }
  return frames;
}

TEST(NoteBody, SettledPassages) {
  // Frames at 0.00 … 0.98 s, pitch 60 + 0.01 × index, so a centre names the frame it came from.
  std::vector<PitchFrame> frames = steady_frames(0.0, 50, 60.0);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    frames[i].frequency_hz = 440.0 * std::pow(2.0, (60.0 + 0.01 * static_cast<double>(i) - 69.0) / 12.0);
  }
  const std::vector<bool> settled(frames.size(), false);
  // The mask marks expressive frames, which a body may not include. frames is captured by
  // reference, so the confidence changes at the end of the test reach the later calls.
  const auto body_of = [&](double start, double end, const std::vector<bool>& mask) {
    return note_body(note("n", start, end, 60.0), frames, mask);
  };

  const auto whole = body_of(0.2, 0.6, settled);  // frames 10 … 29
  ASSERT_TRUE(whole);
  EXPECT_DOUBLE_EQ(whole->start_seconds, 0.22) << "note start + 0.02 s is later than the first frame";
  EXPECT_DOUBLE_EQ(whole->end_seconds, 0.58);
  EXPECT_NEAR(whole->centre_midi, 60.20, 1e-9) << "upper median of 20 values: index 10";

  EXPECT_FALSE(body_of(0.2, 0.37, settled)) << "a 0.17 s note never has a body";
  EXPECT_TRUE(body_of(0.2, 0.39, settled)) << "0.19 s over frames every 0.02 s has one";
  EXPECT_FALSE(body_of(0.2, 0.6, std::vector<bool>(frames.size(), true))) << "all expressive";

  std::vector<bool> equal_runs = settled;  // runs 10 … 19 and 21 … 30, both spanning 0.18 s
  equal_runs[20] = true;
  // A tie goes to the earlier run. The upper median of its ten values is index 5, frame 15, hence
  // 60.15; the later run would give frame 26 and 60.26.
  const auto earlier = body_of(0.2, 0.62, equal_runs);
  ASSERT_TRUE(earlier);
  EXPECT_DOUBLE_EQ(earlier->start_seconds, 0.22);
  EXPECT_DOUBLE_EQ(earlier->end_seconds, 0.38);
  EXPECT_NEAR(earlier->centre_midi, 60.15, 1e-9);

  std::vector<bool> later_longer = settled;  // runs 10 … 17 and 19 … 30
  later_longer[18] = true;
  // The longer run wins although it comes second: 12 frames from 19 on, upper median at index 6,
  // frame 25, hence 60.25. Its start is frame 19's own time.
  const auto longer = body_of(0.2, 0.62, later_longer);
  ASSERT_TRUE(longer);
  EXPECT_DOUBLE_EQ(longer->start_seconds, 0.38);
  EXPECT_NEAR(longer->centre_midi, 60.25, 1e-9);

  // Four confident frames in the run are not enough; a fifth at exactly 0.9 is.
  for (std::size_t i = 10; i < 30; ++i) frames[i].confidence = i < 14 ? 0.95 : 0.89;
  EXPECT_FALSE(body_of(0.2, 0.6, settled));
  frames[14].confidence = 0.9;
  EXPECT_TRUE(body_of(0.2, 0.6, settled));
}

TEST(NearestFrame, PicksByRealTimestamps) {
  // Binary-exact times, so the halfway points are exact ties.
  const std::vector<PitchFrame> frames = {{0.25, 220.0, 1.0}, {0.5, 220.0, 1.0}, {0.875, 220.0, 0.5}};
  // An exact halfway time goes to the later frame: 0.375 is 0.125 from both 0.25 and 0.5 and gives
  // index 1. The frames are unevenly spaced, so an index computed from a fixed step would fail.
  const std::pair<double, std::size_t> rows[] = {
      {0.0, 0}, {0.375, 1}, {0.37, 0}, {0.5, 1}, {0.6875, 2}, {0.68, 1}, {9.0, 2},
  };
  for (const auto& [t, index] : rows) EXPECT_EQ(nearest_frame(frames, t), index) << t;
  // An empty list also answers 0, which is no valid index there, so a caller has to check for
  // frames before using it.
  EXPECT_EQ(nearest_frame({}, 1.0), 0u);

  EXPECT_TRUE(tracked(frames, 0.52)) << "close to a confident frame";
  EXPECT_FALSE(tracked(frames, 0.54)) << "nearest, but more than 0.03 s away";
  EXPECT_FALSE(tracked(frames, 0.875)) << "not confident";
  EXPECT_FALSE(tracked({}, 0.0));
}

// The ramp holds 0 before its range and 1 after it. quick_fade gives a tenth of 0.05 but stops at
// 0.012 for 1.0.
TEST(Fades, Shapes) {
  EXPECT_EQ(cosine_ramp(-1.0), 0.0);
  EXPECT_EQ(cosine_ramp(2.0), 1.0);
  EXPECT_NEAR(cosine_ramp(0.5), 0.5, 1e-15);
  EXPECT_DOUBLE_EQ(quick_fade(0.05), 0.005);
  EXPECT_DOUBLE_EQ(quick_fade(1.0), 0.012);
  // 1 semitone needs π/12 s at the fastest rate; a short note caps it at 35 %.
  EXPECT_DOUBLE_EQ(glide_fade(-1.0, 2.0), std::numbers::pi / 12.0);
  // 35 % of 0.5 is 0.175, less than the π/12 ≈ 0.262 s the semitone asks for. With the length of
  // 2.0 above, the cap is 0.7 and has no effect.
  EXPECT_DOUBLE_EQ(glide_fade(1.0, 0.5), 0.175);
  EXPECT_DOUBLE_EQ(glide_fade(0.0, 1.0), 0.012);
}

}  // namespace
}  // namespace pelmora::tuning

/*
 * Tests the steps that plan a harmony from an analysed lead. lead_notes rounds each corrected
 * pitch, and note_offsets picks an interval for each note from the request. Offsets of that type
 * feed holds, which finds where a harmony sounds on after its note, and offset_curve, which
 * spreads the intervals over frames. The first two tests write their offsets by hand; the later
 * ones start from a synthetic one-note analysis, which must be prepared first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "processing/harmony/plan.hpp"
#include "processing/tuning/prepared_analysis.hpp"

namespace pelmora::harmony {
namespace {

NoteOffset note(double start, double end, std::int32_t lead = 69, double semitones = 4) {
  return NoteOffset{start, end, semitones, false, false, lead};
}
// A kept note sings on the harmony of the note before it and so lengthens that note's hold: with
// the last kept note ending at 2.6 s, the hold runs to 2.6 + 0.35 = 2.95 s.
NoteOffset kept(NoteOffset n) {
  n.keep = true;
  return n;
}
NoteOffset chosen(NoteOffset n) {
  n.chosen = true;
  return n;
}

TEST(harmony_plan, HoldsThroughFlicksFallsAndKeptNotes) {
  struct Row {
    const char* proves;
    std::vector<NoteOffset> notes;
    std::vector<Hold> expected;
  };
  // A hold names the note whose harmony sounds on, starting at that note's end. In the first row
  // it passes through the 0.1 s flick and adds a 0.35 s fall: 1.12 + 0.35 = 1.47. A quick note
  // that starts 0.2 s later cuts the fall at the middle of the gap, 1.1. A flick before another
  // held note is bridged only if the harmonies match: 69 + 7 and 72 + 4 are both 76, while 68 + 3
  // is 71.
  const std::vector<Row> rows = {
      {"a flick and the fall after it are held",
       {note(0, 1), note(1.02, 1.12), note(3, 4)},
       {{0, 1.0, 1.47, false}, {2, 4.0, 4.35, false}}},
      {"straight into the next held note nothing is held", {note(0, 1), note(1, 2)}, {{1, 2.0, 2.35, false}}},
      {"the fall stops halfway to a late quick note", {note(0, 1), note(1.2, 1.3)}, {{0, 1.0, 1.1, false}}},
      {"a run of quick notes is followed", {note(0, 1), note(1, 1.18), note(1.18, 1.36), note(1.36, 1.54)}, {}},
      {"a quick note passing into a held note is held through",
       {note(0, 1), note(1, 1.1), note(1.1, 2)},
       {{0, 1.0, 1.1, false}, {2, 2.0, 2.35, false}}},
      {"a flick into a note sung differently follows the lead",
       {note(0, 1, 69, 7), note(1.04, 1.12, 65, 4), note(1.16, 2, 68, 3)},
       {{2, 2.0, 2.35, false}}},
      {"a flick into the held note's harmony is held",
       {note(0, 1, 69, 7), note(1.04, 1.12, 65, 4), note(1.16, 2, 72, 4)},
       {{0, 1.0, 1.14, false}, {2, 2.0, 2.35, false}}},
      {"a chosen quick note ends a flick",
       {note(0, 1), chosen(note(1.02, 1.12)), note(3, 4)},
       {{2, 4.0, 4.35, false}}},
      {"a kept note sings the note before; the held note after moves on",
       {note(0, 0.18), kept(note(0.18, 0.4)), note(0.4, 0.82)},
       {{0, 0.18, 0.4, true}, {2, 0.82, 1.17, false}}},
      {"kept notes are held over whatever the gap, even chosen ones",
       {note(0, 1), kept(note(1.5, 2.5)), chosen(kept(note(2.5, 2.6))), note(4, 5)},
       {{0, 1.0, 2.95, true}, {3, 5.0, 5.35, false}}},
      {"the first note has nothing to keep", {kept(note(0, 1))}, {{0, 1.0, 1.35, false}}},
      {"a single quick note", {note(0, 0.2)}, {}},
  };
  for (const Row& r : rows) {
    const std::vector<Hold> got = holds(r.notes);
    ASSERT_EQ(got.size(), r.expected.size()) << r.proves;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].note, r.expected[i].note) << r.proves;
      EXPECT_NEAR(got[i].start, r.expected[i].start, 1e-9) << r.proves;
      EXPECT_NEAR(got[i].end, r.expected[i].end, 1e-9) << r.proves;
      EXPECT_EQ(got[i].kept, r.expected[i].kept) << r.proves;
    }
  }
}

TEST(harmony_plan, OffsetCurveSwitchesMidGapAndGlidesOverSevenFrames) {
  // At 5 ms a frame, the gap from 0.3 to 0.5 s has its middle at frame 80. A seven-frame average
  // there takes three frames of 4 and four of 3, which is 24 / 7. Before the first note and after
  // the last, the nearest interval carries on.
  const std::vector<double> curve = offset_curve({note(0.1, 0.3, 69, 4), note(0.5, 0.7, 69, 3)}, 200, 0.005);
  ASSERT_EQ(curve.size(), 200u);
  struct Row {
    std::size_t frame;
    double expected;
  };
  for (const Row& r : std::vector<Row>{{0, 4}, {40, 4}, {70, 4}, {120, 3}, {190, 3}, {80, 24.0 / 7.0}}) {
    EXPECT_NEAR(curve[r.frame], r.expected, 1e-12) << "frame " << r.frame;
  }
  // The glide takes seven equal steps, from 4 at frame 76 to 3 at frame 83.
  for (std::size_t i = 77; i <= 83; ++i) EXPECT_NEAR(curve[i - 1] - curve[i], 1.0 / 7.0, 1e-12) << i;
  for (std::size_t i = 1; i < curve.size(); ++i) EXPECT_LE(std::abs(curve[i] - curve[i - 1]), 1.0 / 7.0 + 1e-12);
  EXPECT_EQ(offset_curve({}, 3, 0.005), std::vector<double>(3, 0.0));
}

// One note from 0.1 to 1.1 s with a settled body whose frames sit at `centre`.
PitchAnalysis one_note(double centre, const std::string& id = "n0") {
  PitchAnalysis a;
  a.analysis_id = "analysis";
  a.asset_id = "asset";
  for (int i = 0; i < 70; ++i) {
    PitchFrame f;
    f.time_seconds = i * 0.02;
    if (i >= 5 && i < 55) {
      // On the MIDI scale 69 is 440 Hz and 12 semitones double the frequency, so 61.6 gives about
      // 287 Hz. Frames outside the note are left without a frequency.
      f.frequency_hz = 440.0 * std::exp2((centre - 69.0) / 12.0);
      f.confidence = 0.95;
    }
    a.frames.push_back(f);
  }
  a.notes.push_back(SungNote{id, 0.1, 1.1, centre, std::nullopt, 0.9});
  return a;
}

std::int32_t lead_of(const PitchAnalysis& a, const TuningSettings& s) {
  const auto prepared = tuning::prepare_analysis(a, nullptr);
  const auto notes = lead_notes(a, s, *prepared);
  EXPECT_TRUE(notes.ok());
  EXPECT_EQ(notes->size(), 1u);
  return notes->empty() ? -1 : notes->front().lead;
}

TEST(harmony_plan, LeadNotesRoundTheCorrectedPitch) {
  const MusicalKey c_major{PitchClass::C, Scale::Major};
  struct Row {
    const char* proves;
    double centre;
    std::optional<NoteOverride> override_;
    std::optional<MusicalKey> key;
    std::int32_t expected;
  };
  // In C major, 61.4 is 0.6 from D at 62 and 1.4 from C at 60, so 62 wins; 61.0 is 1 from each and
  // goes down to 60.
  const std::vector<Row> rows = {
      {"a target override wins", 61.6, NoteOverride{NoteOverride::Target{"n0", 64}}, std::nullopt, 64},
      {"unchanged rounds the body centre", 61.6, NoteOverride{NoteOverride::Unchanged{"n0"}}, std::nullopt, 62},
      {"no key rounds", 61.4, std::nullopt, std::nullopt, 61},
      {"C major takes D, the nearest in the scale", 61.4, std::nullopt, c_major, 62},
      {"equally near: the lower", 61.0, std::nullopt, c_major, 60},
  };
  for (const Row& r : rows) {
    TuningSettings s;
    s.key_override = r.key;
    if (r.override_) s.note_overrides.push_back(*r.override_);
    EXPECT_EQ(lead_of(one_note(r.centre), s), r.expected) << r.proves;
  }
  // A nonsense pitch saturates instead of converting out of range.
  PitchAnalysis nan_note = one_note(61.0);
  // Frames without a frequency leave measured_midi to give the pitch. Converting NaN to an integer
  // is undefined in C++, so it has to be caught before the cast; the expected result is 0.
  for (PitchFrame& f : nan_note.frames) f.frequency_hz.reset();
  nan_note.notes[0].measured_midi = std::nan("");
  EXPECT_EQ(lead_of(nan_note, TuningSettings{}), 0);
}

TEST(harmony_plan, NoteOffsetsPreferChosenThenForcedThenChordsThenSteps) {
  const PitchAnalysis a = one_note(69.0);
  const auto prepared = tuning::prepare_analysis(a, nullptr);
  HarmonyRequest base;
  base.analysis_id = "analysis";
  base.key = MusicalKey{PitchClass::A, Scale::Major};
  base.steps = 2;

  struct Row {
    const char* proves;
    HarmonyRequest request;
    double semitones;
    bool chosen;
    bool keep;
  };
  HarmonyRequest explicit_and_forced = base;
  explicit_and_forced.note_semitones = {{"n0", 5}};
  explicit_and_forced.chord_notes = {"n0"};
  HarmonyRequest forced_same = base;
  forced_same.chords = {{0, 2, 9, {9, 1, 4}}};
  forced_same.chord_notes = {"n0"};
  HarmonyRequest following_without_chord = base;
  following_without_chord.follow_chords = true;
  HarmonyRequest forced_moves = base;
  // Over E, two steps up from A give C# at 73, no tone of the chord. B at 71 is nearest but only 2
  // semitones from the lead, so E at 76 is taken: +7.
  forced_moves.chords = {{0, 2, 4, {4, 8, 11}}};
  forced_moves.chord_notes = {"n0"};
  HarmonyRequest first_kept = base;
  // The second id belongs to no note and is passed over without an error.
  first_kept.hold_notes = {"n0", "nobody"};
  const std::vector<Row> rows = {
      {"an explicit interval wins over the chord", explicit_and_forced, 5, true, false},
      {"a note set to the chord is chosen even when nothing moves", forced_same, 4, true, false},
      {"following chords with no chord gives the diatonic interval", following_without_chord, 4, false, false},
      {"a note set to the chord moves onto a tone a third or more away", forced_moves, 7, true, false},
      {"the first note can be marked keep", first_kept, 4, false, true},
  };
  for (const Row& r : rows) {
    const auto got = note_offsets(a, TuningSettings{}, *prepared, r.request);
    ASSERT_TRUE(got.ok()) << r.proves;
    ASSERT_EQ(got->size(), 1u) << r.proves;
    EXPECT_EQ(got->front().semitones, r.semitones) << r.proves;
    EXPECT_EQ(got->front().chosen, r.chosen) << r.proves;
    EXPECT_EQ(got->front().keep, r.keep) << r.proves;
    EXPECT_EQ(got->front().lead, 69) << r.proves;
  }
  EXPECT_TRUE(holds(*note_offsets(a, TuningSettings{}, *prepared, first_kept)).size() == 1u);

  struct Refusal {
    const char* proves;
    HarmonyRequest request;
    std::string message;
  };
  std::vector<Refusal> refusals;
  // 24 is the largest interval in either direction, so 25 is the first one refused; 0 would only
  // double the lead.
  for (std::int32_t semitones : {0, 25, -25}) {
    HarmonyRequest r = base;
    r.note_semitones = {{"n0", semitones}};
    refusals.push_back({"an interval of 0 or beyond 24", r,
                        "A harmony note must be within two octaves of the lead, and not on it."});
  }
  HarmonyRequest long_hold = base;
  long_hold.hold_notes = {std::string(201, 'x')};
  refusals.push_back({"a hold id over 200 bytes", long_hold, "The notes set to keep the note before are not valid."});
  // Built on long_hold, so both faults are present and the message shows which is tested first.
  HarmonyRequest bad_chord = long_hold;
  bad_chord.chords = {{1, 1, 0, {}}};
  refusals.push_back({"chords are tested before hold ids", bad_chord, "The song's chords are not valid."});
  for (const Refusal& r : refusals) {
    const auto got = note_offsets(a, TuningSettings{}, *prepared, r.request);
    ASSERT_FALSE(got.ok()) << r.proves;
    EXPECT_EQ(got.error(), AppError::make(ErrorCode::InvalidInput, "render_harmony", r.message)) << r.proves;
  }
}

}  // namespace
}  // namespace pelmora::harmony

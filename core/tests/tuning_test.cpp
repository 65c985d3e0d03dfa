/*
 * Checks the control curve that tells the tuner how far to shift the voice at each moment. A Voice
 * describes notes, pitch and confidence as functions of time and turns them into an analysis; this
 * is prepared and passed with the settings to controls_region, and the tests read single points of
 * the resulting automation. Sections follow the layers that add to a shift: body correction,
 * vibrato, manual targets and opening edits, then the entry points. Shifts are in semitones, and a
 * default Control{} means that nothing is changed at that point. Expected values are mostly worked
 * out by hand from the pitch and the setting.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "processing/tuning/curve.hpp"

namespace pelmora::tuning {
namespace {

double hz_of(double midi_number) { return 440.0 * std::exp2((midi_number - 69.0) / 12.0); }

// Length of the analysed audio in seconds. The control curve over it has 601 points: 600 steps of
// 5 ms and the one at zero.
constexpr double DURATION = 3.0;
const std::string NOTE = "analysis-1-note-0";
const std::string OTHER = "analysis-1-note-1";

// Frames every 20 ms over 0 … 3 s; sung (confidence 0.95) inside the notes, unvoiced elsewhere.
struct Voice {
  std::vector<SungNote> notes;
  // Both functions take seconds. Pitch is a fractional MIDI number, not Hz; analysis() converts
  // it.
  std::function<double(double)> pitch = [](double) { return 60.0; };
  std::function<double(double)> confidence = [](double) { return 0.95; };

  // Samples the functions into 150 frames, from 0 to 2.98 s. Each time is computed from the index,
  // so rounding errors do not add up.
  PitchAnalysis analysis() const {
    PitchAnalysis a;
    a.analysis_id = "analysis-1";
    a.asset_id = "asset-1";
    a.notes = notes;
    for (int i = 0; 0.02 * i < DURATION; ++i) {
      const double t = 0.02 * i;
      // The end is exclusive, so a frame on the edge shared by two touching notes belongs to the
      // later one.
      const bool sung = std::any_of(notes.begin(), notes.end(), [&](const SungNote& n) {
        return n.start_seconds <= t && t < n.end_seconds;
      });
      // A low confidence such as 0.5 still yields a frame with a pitch, which leaves it to the
      // code under test to distrust it. Only a confidence of 0 makes a frame inside a note
      // unvoiced.
      if (sung && confidence(t) > 0.0) {
        a.frames.push_back({t, hz_of(pitch(t)), confidence(t)});
      } else {
        a.frames.push_back({t, std::nullopt, 0.0});
      }
    }
    return a;
  }
};

SungNote note(std::string id, double start, double end, double measured) {
  return SungNote{std::move(id), start, end, measured, static_cast<std::uint8_t>(std::lround(measured)), 0.95};
}

// One note from 0.5 to 1.5 s at a constant pitch, so 1.0 s is its middle. The lambda copies centre
// because the Voice outlives this call.
Voice held(double centre) {
  Voice v;
  v.notes = {note(NOTE, 0.5, 1.5, centre)};
  v.pitch = [centre](double) { return centre; };
  return v;
}

// Only the correction amount varies between tests. Speed is fixed at 40 ms and the remaining
// settings keep their defaults.
TuningSettings amount(double correction) {
  TuningSettings s;
  s.correction_amount = correction;
  s.correction_speed_ms = 40.0;
  return s;
}

NoteOverride target(std::string id, std::uint8_t midi) { return NoteOverride{NoteOverride::Target{std::move(id), midi}}; }
NoteOverride unchanged(std::string id) { return NoteOverride{NoteOverride::Unchanged{std::move(id)}}; }

// Runs preparation and curve building as one step. Without a region the curve covers the whole
// DURATION.
AppResult<ControlCurve> curve_of(const Voice& voice, const TuningSettings& settings) {
  const PitchAnalysis a = voice.analysis();
  const auto prepared = prepare_analysis(a, nullptr);
  return controls_region(a, settings, DURATION, *prepared, std::nullopt);
}

// Index of the control point nearest to a time; 1.0 s is point 200. Rounding matters because a
// quotient just below a whole number would be cut to the point before.
std::size_t point(double seconds) { return static_cast<std::size_t>(std::lround(seconds / CONTROL_SECONDS)); }

// ---- body correction and the whole-note pulls -------------------------------------------------

TEST(ControlCurve, ShiftInTheMiddleOfAHeldNote) {
  // In C major, 61.0 is equally far from 60 and 62, and 63.0 from 62 and 64; the lower note wins
  // both ties. At 128.5 the nearest note is 127, the top of the MIDI range, 1.5 semitones down:
  // too far for the automatic correction at 70%, but not for the pull at 100%.
  const MusicalKey c_major{PitchClass::C, Scale::Major};
  struct Case {
    const char* name;
    double centre;
    std::function<void(TuningSettings&)> edit;
    double shift;  // at 1.0 s, the middle of the note
  } cases[] = {
      {"nearest semitone, full amount", 60.3, [](TuningSettings&) {}, -0.3},
      {"half amount, half the way", 60.4, [](TuningSettings& s) { s.correction_amount = 0.5; }, -0.2},
      {"C major pulls C# down to C: a distance of exactly 1 still moves", 61.0,
       [&](TuningSettings& s) { s.key_override = c_major; }, -1.0},
      {"C major, 63.0 lies between D and E and the lower wins", 63.0,
       [&](TuningSettings& s) { s.key_override = c_major; }, -1.0},
      {"above the key's range a 1.5 semitone move is not made automatically", 128.5,
       [&](TuningSettings& s) {
         s.key_override = c_major;
         s.correction_amount = 0.7;
       },
       0.0},
      {"but a 100% whole-note pull makes it", 128.5, [&](TuningSettings& s) { s.key_override = c_major; }, -1.5},
      {"0.05 off at 50% is inaudible and left alone", 60.05, [](TuningSettings& s) { s.correction_amount = 0.5; },
       0.0},
      {"the same note is kept for a vibrato amount below 1", 60.05,
       [](TuningSettings& s) {
         s.correction_amount = 0.5;
         s.vibrato_amount = 0.9;
       },
       -0.025},
      {"amount 0 corrects nothing", 60.3, [](TuningSettings& s) { s.correction_amount = 0.0; }, 0.0},
      {"amount 0 still applies a chosen target in full", 60.3,
       [](TuningSettings& s) {
         s.correction_amount = 0.0;
         s.note_overrides = {target(NOTE, 61)};
       },
       0.7},
      {"a chosen target exactly 2 from the body's centre", 60.0,
       [](TuningSettings& s) { s.note_overrides = {target(NOTE, 62)}; }, 2.0},
      {"unchanged note", 60.3, [](TuningSettings& s) { s.note_overrides = {unchanged(NOTE)}; }, 0.0},
      {"75% leaves the whole-note pull off", 60.3, [](TuningSettings& s) { s.correction_amount = 0.75; }, -0.225},
      {"87.5% is firmness 0.5: halfway from the body shift to the firm target", 60.3,
       [](TuningSettings& s) { s.correction_amount = 0.875; }, -0.2625 + (-0.3 + 0.2625) * 0.5},
      {"a note amount replaces the global strength", 60.3,
       [](TuningSettings& s) {
         s.correction_amount = 0.875;
         s.note_correction = {{NOTE, 0.5}};
       },
       -0.15},
      {"a note amount of 0 leaves the note as sung, target or not", 60.3,
       [](TuningSettings& s) {
         s.note_correction = {{NOTE, 0.0}};
         s.note_overrides = {target(NOTE, 61)};
       },
       0.0},
      {"a target with a note amount blends toward the target", 60.3,
       [](TuningSettings& s) {
         s.note_correction = {{NOTE, 0.5}};
         s.note_overrides = {target(NOTE, 61)};
       },
       0.35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TuningSettings settings = amount(1.0);
    c.edit(settings);
    const AppResult<ControlCurve> curve = curve_of(held(c.centre), settings);
    ASSERT_TRUE(curve.ok()) << curve.error().message;
    ASSERT_EQ(curve->automation.size(), 601u);
    const Control& middle = curve->automation[point(1.0)];
    EXPECT_NEAR(middle.shift, c.shift, 1e-9);
    // A corrected point carries the sung frequency in hz, not the corrected one; the shift is
    // stored separately. These fields are checked only where something moved.
    if (c.shift != 0.0) {
      EXPECT_TRUE(curve->corrected.contains(NOTE));
      EXPECT_EQ(middle.wet, 1.0);
      EXPECT_NEAR(middle.hz, hz_of(c.centre), 1e-6);
    }
    // Nothing is corrected outside the note.
    EXPECT_EQ(curve->automation[point(0.3)], Control{});
    EXPECT_EQ(curve->automation[point(1.7)], Control{});
  }
}

// The target 62 is 1.5 semitones from the stored measurement of 60.5 but 2.1 from the pitch
// actually sung, 59.9. A distance of exactly 2 is still accepted, as a case above shows, so this
// one fails, and only once the body's own centre is known.
TEST(ControlCurve, ATargetTooFarFromTheBodyFailsWhileTheCurveIsBuilt) {
  Voice v = held(59.9);
  v.notes[0].measured_midi = 60.5;  // close enough for the early check, not for the body
  TuningSettings settings = amount(1.0);
  settings.note_overrides = {target(NOTE, 62)};
  const AppResult<ControlCurve> curve = curve_of(v, settings);
  ASSERT_FALSE(curve.ok());
  EXPECT_EQ(curve.error(), body_target_error());
}

// The pitch swings ±0.4 semitone around 60.3 at 5.5 Hz, over a note of 1.5 s. One cycle gets about
// nine analysis frames.
Voice with_vibrato() {
  Voice v;
  v.notes = {note(NOTE, 0.5, 2.0, 60.3)};
  v.pitch = [](double t) { return 60.3 + 0.4 * std::sin(2.0 * std::numbers::pi * 5.5 * t); };
  return v;
}

// Distance between the highest and lowest value. The list must not be empty, since the iterators
// are read without a check.
double spread(const std::vector<double>& values) {
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  return *high - *low;
}

// A constant shift moves the vibrato along unchanged, while a shift that follows the pitch
// flattens it. At 70%, pulling each point onto 60 leaves 30% of the 0.8 semitone swing, about
// 0.24, well under the limit of half. The shift itself then swings by about 0.56, above the
// required 0.3.
TEST(ControlCurve, VibratoKeptShiftedOrFlattened) {
  const Voice v = with_vibrato();
  struct Case {
    const char* name;
    std::function<void(TuningSettings&)> edit;
    bool constant_shift;   // one shift across the body
    bool flattened;        // the corrected pitch no longer swings
  } cases[] = {
      {"preserveVibrato on: one shift for the body", [](TuningSettings& s) { s.preserve_vibrato = true; }, true, false},
      {"preserveVibrato off: every point pulled onto the target", [](TuningSettings&) {}, false, true},
      {"vibratoAmount 0: flattened by the vibrato layer around the centre shift",
       [](TuningSettings& s) { s.vibrato_amount = 0.0; }, false, true},
      {"vibratoAmount 1: kept as sung", [](TuningSettings& s) { s.vibrato_amount = 1.0; }, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TuningSettings settings = amount(0.7);  // below the whole-note pulls
    c.edit(settings);
    const AppResult<ControlCurve> curve = curve_of(v, settings);
    ASSERT_TRUE(curve.ok()) << curve.error().message;
    std::vector<double> shifts;
    std::vector<double> sung;
    std::vector<double> corrected;
    // From 0.9 to 1.6 s, clear of both ends of the note and nearly four vibrato cycles long, so
    // the extremes are met.
    for (std::size_t i = point(0.9); i <= point(1.6); ++i) {
      const Control& p = curve->automation[i];
      shifts.push_back(p.shift);
      sung.push_back(midi(p.hz));
      corrected.push_back(midi(p.hz) + p.shift);
    }
    if (c.constant_shift) {
      EXPECT_LT(spread(shifts), 1e-9);
      // The centre is 0.3 above the target and 70% of that is 0.21. The tolerance allows for a
      // centre estimated from a moving pitch.
      EXPECT_NEAR(shifts.front(), -0.3 * 0.7, 0.05);
    } else {
      EXPECT_GT(spread(shifts), 0.3);
    }
    if (c.flattened) {
      EXPECT_LT(spread(corrected), 0.5 * spread(sung));
    } else {
      EXPECT_GT(spread(corrected), 0.7);
    }
  }
}

// ---- the selective vibrato layer, on estimates placed by hand ------------------------------

TEST(ControlCurve, SelectiveVibratoReductionAndLimits) {
  // Both notes are sung exactly on 60, so body correction adds nothing and the shifts come from
  // the vibrato layer alone.
  Voice v;
  v.notes = {note(NOTE, 0.5, 1.5, 60.0), note(OTHER, 1.8, 2.6, 60.0)};
  const PitchAnalysis a = v.analysis();
  // The estimate places each frame 0.5 semitone above its centre, and depth is the size of the
  // vibrato. A 50 cent limit on a depth of 1 keeps half, so 0.25 is removed; on a depth of 0.4 it
  // removes nothing. In the combined case the note's 20 cent limit keeps 0.2 of the depth and
  // gives -0.4, while the global 0.2 gives -0.1 between the notes. The limit and the reduction are
  // not multiplied, which would give -0.42.
  struct Case {
    const char* name;
    double depth;
    std::function<void(TuningSettings&)> edit;
    double inside;   // shift at 1.0 s, inside the first note
    double between;  // shift at 1.65 s, between the notes
  } cases[] = {
      {"reduction 1 cancels the whole deviation", 1.0,
       [](TuningSettings& s) { s.vibrato = VibratoControl{1.0, std::nullopt}; }, -0.5, -0.5},
      {"a 50 cent limit keeps half of a 1 semitone vibrato", 1.0,
       [](TuningSettings& s) { s.vibrato = VibratoControl{0.0, 50.0}; }, -0.25, -0.25},
      {"a 50 cent limit keeps all of a 0.4 semitone vibrato", 0.4,
       [](TuningSettings& s) { s.vibrato = VibratoControl{0.0, 50.0}; }, 0.0, 0.0},
      {"per-note reduction acts inside its note only", 1.0,
       [](TuningSettings& s) { s.note_vibrato = {{NOTE, 1.0, std::nullopt}}; }, -0.5, 0.0},
      {"per-note limit on top of a global reduction", 1.0,
       [](TuningSettings& s) {
         s.vibrato = VibratoControl{0.2, std::nullopt};
         s.note_vibrato = {{NOTE, 0.0, 20.0}};
       },
       -0.4, -0.1},
      {"nothing near an unchanged note", 1.0,
       [](TuningSettings& s) {
         s.vibrato = VibratoControl{1.0, std::nullopt};
         s.note_overrides = {unchanged(NOTE)};
       },
       0.0, -0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled by hand instead of by prepare_analysis, with one entry per analysis frame in both
    // lists. Estimates exist between the notes too, where the frames are unvoiced.
    PreparedAnalysis prepared;
    prepared.expressive.assign(a.frames.size(), false);
    prepared.estimates.assign(a.frames.size(), vibrato::Estimate{0.5, c.depth});
    // At 70% the whole-note pull stays off.
    TuningSettings settings = amount(0.7);
    c.edit(settings);
    const AppResult<ControlCurve> curve = controls_region(a, settings, DURATION, prepared, std::nullopt);
    ASSERT_TRUE(curve.ok()) << curve.error().message;
    EXPECT_NEAR(curve->automation[point(1.0)].shift, c.inside, 1e-9);
    EXPECT_NEAR(curve->automation[point(1.65)].shift, c.between, 1e-9);
    // Corrections outside the notes are recorded under a name of their own, and only if something
    // was really shifted there.
    EXPECT_EQ(curve->corrected.contains(std::string(BETWEEN_NOTES)), c.between != 0.0);
    EXPECT_EQ(curve->corrected.contains(NOTE), c.inside != 0.0);
  }

  // An expressive frame is never touched.
  PreparedAnalysis prepared;
  // Same estimate and full reduction as the first case, so the expressive flag is the only reason
  // for the curve to stay empty.
  prepared.expressive.assign(a.frames.size(), true);
  prepared.estimates.assign(a.frames.size(), vibrato::Estimate{0.5, 1.0});
  TuningSettings settings = amount(0.7);
  settings.vibrato = VibratoControl{1.0, std::nullopt};
  const AppResult<ControlCurve> curve = controls_region(a, settings, DURATION, prepared, std::nullopt);
  ASSERT_TRUE(curve.ok());
  for (const Control& p : curve->automation) EXPECT_EQ(p, Control{});
}

// ---- manual targets -------------------------------------------------------------------------

TEST(ControlCurve, ManualTargetsGlideInAndOutAtTheShiftRate) {
  struct Case {
    const char* name;
    double centre;
    std::uint8_t target;
    double fade;  // seconds from the first tracked point to the full shift
  } cases[] = {
      {"one semitone: the glide is capped at 35% of the note", 60.0, 61, 0.175},
      {"0.2 semitone: a glide at 6 semitones per second", 60.8, 61, (std::numbers::pi / 2.0) * 0.2 / MAX_SHIFT_RATE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Voice v;
    v.notes = {note(NOTE, 1.0, 1.5, c.centre)};
    v.pitch = [&](double) { return c.centre; };
    // With automatic correction at 0, the chosen target is the only source of shift.
    TuningSettings settings = amount(0.0);
    settings.note_overrides = {target(NOTE, c.target)};
    const AppResult<ControlCurve> curve = curve_of(v, settings);
    ASSERT_TRUE(curve.ok()) << curve.error().message;
    const double shift = c.target - c.centre;
    const auto at_time = [&](double t) { return curve->automation[point(t)].shift; };
    // First control point at or after the end of the glide: 1.175 s is point 235, and 1.0524 s
    // rounds up to 211. The small subtraction keeps an exact multiple from being pushed to the
    // next point by rounding error.
    const std::size_t full = static_cast<std::size_t>(std::ceil((1.0 + c.fade) / CONTROL_SECONDS - 1e-9));
    EXPECT_NEAR(curve->automation[full].shift, shift, 1e-9);
    // The point before must still fall short, so the glide may not finish early either.
    EXPECT_LT(curve->automation[full - 1].shift, shift - 1e-6);
    EXPECT_NEAR(at_time(1.0), 0.0, 1e-12);
    EXPECT_GT(at_time(1.0 + c.fade / 2.0), 0.3 * shift);
    EXPECT_LT(at_time(1.0 + c.fade / 2.0), 0.7 * shift);
    EXPECT_EQ(at_time(0.99), 0.0);
    // The note's end is exclusive, so the shift is already gone at 1.5 s.
    EXPECT_EQ(at_time(1.5), 0.0);
  }
}

TEST(ControlCurve, ATargetFollowsOnlyTrackedPoints) {
  Voice v;
  v.notes = {note(NOTE, 1.0, 2.0, 60.0)};
  // The tracker loses confidence between 1.4 and 1.5 s, and during the first 100 ms.
  v.confidence = [](double t) { return (t >= 1.4 && t < 1.5) || t < 1.1 ? 0.5 : 0.95; };
  // The target is 1 semitone away, so the glide takes π/12, about 0.262 s. The 35% cap would be
  // 0.35 s here and does not matter.
  TuningSettings settings = amount(1.0);
  settings.note_overrides = {target(NOTE, 61)};
  const AppResult<ControlCurve> curve = curve_of(v, settings);
  ASSERT_TRUE(curve.ok()) << curve.error().message;
  EXPECT_EQ(curve->automation[point(1.45)].shift, 0.0);
  EXPECT_EQ(curve->automation[point(1.05)].shift, 0.0);
  // The fade starts from the first tracked point (1.09 s), not from the note's start.
  EXPECT_NEAR(curve->automation[point(1.09)].shift, 0.0, 1e-12);
  // The glide is about 42% through at 1.2 s.
  EXPECT_GT(curve->automation[point(1.2)].shift, 0.3);
  EXPECT_NEAR(curve->automation[point(1.36)].shift, 1.0, 1e-9);  // 1.09 s + π/12 s
  // Tracking resumed only about 0.05 s earlier, yet the shift is back at its full value: a gap
  // inside the note does not start a new glide.
  EXPECT_NEAR(curve->automation[point(1.55)].shift, 1.0, 1e-9);
}

// The first note is raised from 60 to 61 and the second lowered from 62 to 61. The sung pitch
// passes through 61 around the shared edge at 1.2 s, where the shift should therefore be near
// zero.
TEST(ControlCurve, TouchingTargetedNotesAreJoinedByTheVoicedTransition) {
  Voice v;
  v.notes = {note(NOTE, 0.5, 1.2, 60.0), note(OTHER, 1.2, 2.0, 62.0)};
  v.pitch = [](double t) { return t < 1.19 ? 60.0 : t < 1.21 ? 61.0 : 62.0; };
  TuningSettings settings = amount(0.0);
  settings.note_overrides = {target(NOTE, 61), target(OTHER, 61)};
  const AppResult<ControlCurve> curve = curve_of(v, settings);
  ASSERT_TRUE(curve.ok()) << curve.error().message;
  // Quick fades at the shared edge, then the transition carries +1 over to −1 with no gap.
  EXPECT_NEAR(curve->automation[point(1.1)].shift, 1.0, 1e-9);
  EXPECT_NEAR(curve->automation[point(1.3)].shift, -1.0, 1e-9);
  // The shift may only fall from one point to the next, and wet must stay at 1. A separate fade to
  // zero and back for each note would break one of the two.
  for (std::size_t i = point(1.1); i < point(1.3); ++i) {
    EXPECT_GE(curve->automation[i].shift, curve->automation[i + 1].shift - 1e-12) << i;
    EXPECT_EQ(curve->automation[i].wet, 1.0) << i;
  }
  EXPECT_NEAR(curve->automation[point(1.2)].shift, 0.0, 0.35);
}

// ---- opening edits --------------------------------------------------------------------------

const std::string OPENING_OLDER = "An opening edit belongs to an older analysis.";
// Messages are compared in full, so a change of wording has to be made here as well.
const std::string OPENING =
    "Opening edits need a unique note, 0–100% correction, -200–200 cents and 40–1500 ms duration.";

// An attack holds the note id, the amount, the shift in cents and the duration in ms. A note id
// that is not in the analysis is reported before bad numbers, even though the first entry has
// three values out of range. The limits themselves are allowed: 40 and 1500 ms and -200 cents
// pass. A NaN amount must be refused, although comparing it with either limit yields false.
TEST(ControlCurve, OpeningEditChecks) {
  struct Case {
    const char* name;
    std::vector<NoteAttack> attacks;
    std::vector<NoteOverride> overrides;
    std::optional<std::string> message;
  } cases[] = {
      {"a missing note wins over bad numbers", {{"analysis-0-note-0", 2.0, 900.0, 1.0}}, {}, OPENING_OLDER},
      {"a missing note after a valid entry", {{NOTE, 0.5, 0.0, 100.0}, {"gone", 0.5, 0.0, 100.0}}, {}, OPENING_OLDER},
      {"the same note twice", {{NOTE, 0.5, 0.0, 100.0}, {NOTE, 0.5, 0.0, 100.0}}, {}, OPENING},
      {"40 ms passes", {{NOTE, 0.5, 0.0, 40.0}}, {}, std::nullopt},
      {"just below 40 ms", {{NOTE, 0.5, 0.0, 39.999}}, {}, OPENING},
      {"1500 ms passes", {{NOTE, 0.5, 0.0, 1500.0}}, {}, std::nullopt},
      {"just above 1500 ms", {{NOTE, 0.5, 0.0, 1500.001}}, {}, OPENING},
      {"-200 cents passes", {{NOTE, 0.0, -200.0, 100.0}}, {}, std::nullopt},
      {"below -200 cents", {{NOTE, 0.0, -200.5, 100.0}}, {}, OPENING},
      {"an amount above 100%", {{NOTE, 1.01, 0.0, 100.0}}, {}, OPENING},
      {"a NaN amount", {{NOTE, std::nan(""), 0.0, 100.0}}, {}, OPENING},
      {"a body-target failure comes first", {{"gone", 0.5, 0.0, 100.0}}, {target(NOTE, 62)}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Voice v = held(59.9);
    // Same mismatch as in the test of distant targets: a target of 62 passes the early check and
    // then fails against the body at 59.9. Only the last row sets such a target.
    v.notes[0].measured_midi = 60.5;
    TuningSettings settings = amount(1.0);
    settings.note_attacks = c.attacks;
    settings.note_overrides = c.overrides;
    const AppResult<ControlCurve> curve = curve_of(v, settings);
    // An empty message stands for success, except in the row with an override, which must report
    // the body error ahead of the missing note.
    if (!c.overrides.empty()) {
      ASSERT_FALSE(curve.ok());
      EXPECT_EQ(curve.error(), body_target_error());
    } else if (c.message) {
      ASSERT_FALSE(curve.ok());
      EXPECT_EQ(curve.error(), invalid(*c.message));
    } else {
      EXPECT_TRUE(curve.ok()) << curve.error().message;
    }
  }
}

TEST(ControlCurve, AnOpeningShiftOnANoteWithoutABody) {
  // 0.15 s is too short for a body: only the shift in cents applies.
  Voice v;
  // The opening lasts 100 ms, from 1.0 to 1.1 s, and ends before the note does at 1.15 s.
  v.notes = {note(NOTE, 1.0, 1.15, 60.0)};
  TuningSettings settings = amount(0.7);
  settings.note_attacks = {{NOTE, 0.0, 50.0, 100.0}};
  const AppResult<ControlCurve> curve = curve_of(v, settings);
  ASSERT_TRUE(curve.ok()) << curve.error().message;
  double peak = 0.0;
  for (std::size_t i = point(1.0); i <= point(1.1); ++i) peak = std::max(peak, curve->automation[i].shift);
  EXPECT_GT(peak, 0.25);
  // 50 cents are 0.5 semitone, the most the shift may reach; more than half of it must really
  // arrive.
  EXPECT_LE(peak, 0.5);
  // Nothing at the note's start, at the opening's end or outside it.
  EXPECT_EQ(curve->automation[point(1.0)], Control{});
  EXPECT_EQ(curve->automation[point(1.1)], Control{});
  EXPECT_EQ(curve->automation[point(1.12)], Control{});
  EXPECT_TRUE(curve->corrected.contains(NOTE));

  // Amount and shift both 0: skipped.
  settings.note_attacks = {{NOTE, 0.0, 0.0, 100.0}};
  const AppResult<ControlCurve> none = curve_of(v, settings);
  ASSERT_TRUE(none.ok());
  for (const Control& p : none->automation) EXPECT_EQ(p, Control{});
  // A skipped opening must not list its note as corrected either.
  EXPECT_TRUE(none->corrected.empty());
}

// ---- entry points ---------------------------------------------------------------------------

TEST(ControlCurve, LengthAndEntryPointsAgree) {
  const Voice v = held(60.3);
  const PitchAnalysis a = v.analysis();
  struct Case {
    double duration;
    std::size_t points;
  } lengths[] = {{0.0, 1}, {0.005, 2}, {0.0051, 3}, {3.0, 601}, {600.0, 120001}};
  // The count is the duration in 5 ms steps, rounded up, plus one for the point at zero. So 0.0051
  // s needs two steps and three points, and an empty duration still has one point.
  for (const Case& c : lengths) EXPECT_EQ(curve_length(c.duration), c.points) << c.duration;

  const TuningSettings settings = amount(1.0);
  // controls prepares the analysis itself, while controls_prepared takes one made before; the two
  // must give identical curves.
  const AppResult<ControlSummary> fresh = controls(a, settings, DURATION);
  const auto prepared = prepare_analysis(a, nullptr);
  const AppResult<ControlSummary> shared = controls_prepared(a, settings, DURATION, *prepared);
  ASSERT_TRUE(fresh.ok() && shared.ok());
  EXPECT_EQ(fresh->automation, shared->automation);
  EXPECT_EQ(fresh->corrected_notes, 1u);
  // A region computes the notes that overlap it.
  const AppResult<ControlCurve> inside = controls_region(a, settings, DURATION, *prepared, TimeRegion{1.4, 2.0});
  // The note ends at 1.5 s, so a region from 1.6 s leaves it out, while one from 1.4 s overlaps it
  // by 0.1 s.
  const AppResult<ControlCurve> outside = controls_region(a, settings, DURATION, *prepared, TimeRegion{1.6, 2.0});
  ASSERT_TRUE(inside.ok() && outside.ok());
  // Computing only a region must give the same value as the full curve, or a partial update would
  // differ from a complete one.
  EXPECT_EQ(inside->automation[point(1.45)], shared->automation[point(1.45)]);
  EXPECT_TRUE(inside->corrected.contains(NOTE));
  // Points before the region can still be read by the same index; they hold the default Control{}.
  EXPECT_EQ(outside->automation[point(1.0)], Control{});
  EXPECT_TRUE(outside->corrected.empty());
}

}  // namespace
}  // namespace pelmora::tuning

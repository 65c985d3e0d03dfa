/*
 * Checks how a held harmony note stays put while the lead falls away, first as pitch and then as
 * sound. The pitch tests turn note offsets into a shift per control, plan the holds and rewrite
 * the shifts, then add the lead's pitch to see what would be heard. The sustain tests hand a ready
 * plan to sustain and measure the samples. Plans count in controls of 5 ms, so control 200 is at
 * 1.0 s.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "processing/harmony/holds.hpp"
#include "processing/harmony/plan.hpp"

namespace pelmora::harmony {
namespace {

// Full-confidence frames every 20 ms of a lead pitch curve (MIDI) over 2 s.
template <class Pitch>
std::vector<PitchFrame> lead_frames(Pitch pitch) {
  // A MIDI pitch p becomes 440 × 2^((p − 69) / 12) Hz, so 69 gives 440 and 57 gives 220.
  std::vector<PitchFrame> frames;
  for (int i = 0; i < 100; ++i) {
    const double t = i * 0.02;
    frames.push_back(PitchFrame{t, 440.0 * std::exp2((pitch(t) - 69.0) / 12.0), 1.0});
  }
  return frames;
}

// A4 held, then down two semitones over 100 ms from `fall`.
std::vector<PitchFrame> falling_a4(double fall) {
  // The slope of −20 semitones a second over 0.1 s makes the two semitones. With a fall at 1.0,
  // the lead is at 69 − 1.2 = 67.8 at 1.06 s.
  return lead_frames([fall](double t) { return t <= fall ? 69.0 : t >= fall + 0.1 ? 67.0 : 69.0 - 20.0 * (t - fall); });
}

// 400 controls cover the 2 s of lead_frames. This is the plain copied harmony, before any hold is
// applied.
std::vector<tuning::Control> curve_of(const std::vector<NoteOffset>& notes) {
  std::vector<tuning::Control> automation(400);
  const std::vector<double> curve = offset_curve(notes, automation.size(), tuning::CONTROL_SECONDS);
  for (std::size_t i = 0; i < automation.size(); ++i) automation[i].shift = curve[i];
  return automation;
}

// The pitch heard is the lead's recorded pitch plus the shift at the nearest control. The lead
// must have a pitch there, as the result is used unchecked.
double sung_at(const std::vector<tuning::Control>& automation, const std::vector<PitchFrame>& frames, double t) {
  const auto i = std::size_t(std::llround(t / tuning::CONTROL_SECONDS));
  return *recorded_midi(frames, i) + automation[i].shift;
}

void plan_and_shift(std::vector<tuning::Control>& automation, const std::vector<PitchFrame>& frames,
                    const std::vector<NoteOffset>& notes) {
  // Planning reads the unshifted curve, so it must come before shift_holds, which overwrites it.
  const std::vector<HoldPlan> plans = plan_holds(automation, frames, notes, holds(notes));
  ASSERT_EQ(plans.size(), 1u);
  shift_holds(automation, frames, plans);
}

TEST(harmony_holds, AHeldNoteKeepsItsHarmonyThroughTheLeadsFall) {
  struct Case {
    const char* proves;
    double fall;
    std::vector<NoteOffset> notes;
    std::vector<double> times;
    double tolerance;
  };
  // A4 is 69 and the offset 4, so the harmony must stay at 73. Once the lead is down at 67 the
  // shift has to be 6, and at 1.06 s in the first case 73 − 67.8 = 5.2. In the second case the
  // lead is already falling inside the note's last 40 ms.
  const std::vector<Case> cases = {
      {"the fall is a quick note of its own", 1.0,
       {{0.0, 1.0, 4, false, false, 69}, {1.0, 1.1, 3, false, false, 67}},
       {0.5, 1.04, 1.06, 1.1, 1.2, 1.4}, 0.01},
      {"the fall starts before the analysis ends the note", 0.96,
       {{0.0, 1.0, 4, false, false, 69}},
       {0.5, 0.9, 0.96, 1.0, 1.06, 1.2, 1.3}, 0.05},
  };
  for (const Case& c : cases) {
    const auto frames = falling_a4(c.fall);
    auto automation = curve_of(c.notes);
    if (c.notes.size() == 2) {
      // Must run before the hold is applied: the quick note's offset of 3 on a lead at 67 gives
      // 70, the drop that the hold removes.
      EXPECT_NEAR(sung_at(automation, frames, 1.1), 70.0, 0.01) << "copied, it falls";
    }
    plan_and_shift(automation, frames, c.notes);
    for (double t : c.times) EXPECT_NEAR(sung_at(automation, frames, t), 73.0, c.tolerance) << c.proves << " at " << t;
  }
}

TEST(harmony_holds, HoldsWithoutMeasurablePitchOrLengthGetNoPlan) {
  const std::vector<NoteOffset> notes = {{0.0, 1.0, 4, false, false, 69}};
  const auto automation = curve_of(notes);
  std::vector<PitchFrame> unsure = falling_a4(1.0);
  for (PitchFrame& f : unsure) f.confidence = 0.4;
  EXPECT_TRUE(plan_holds(automation, unsure, notes, holds(notes)).empty()) << "no confident frame in the body";
  // A hold of 1 ms is shorter than one control, so there is nothing to shift.
  EXPECT_TRUE(plan_holds(automation, falling_a4(1.0), notes, {{0, 1.0, 1.001, false}}).empty()) << "an empty hold";
  EXPECT_TRUE(plan_holds({}, falling_a4(1.0), notes, holds(notes)).empty()) << "no controls at all";

  // A hold from control 0 with no pitch yet keeps control 0's own shift.
  std::vector<tuning::Control> flat(100);
  for (auto& c : flat) c.shift = 2.0;
  flat[0].shift = 3.0;
  std::vector<PitchFrame> unvoiced = falling_a4(1.0);
  for (PitchFrame& f : unvoiced) f.frequency_hz.reset();
  // With no pitch anywhere, the target of 70 can't be turned into a shift, so control 0's shift of
  // 3 is held. Control 1 lies midway between its own 2 and that 3. The end, control 8, is
  // exclusive and keeps 2.
  const std::vector<HoldPlan> plans = {{false, 70.0, {0, 0}, {0, 0}, 0, 8}};
  shift_holds(flat, unvoiced, plans);
  EXPECT_EQ(flat[0].shift, 3.0);
  EXPECT_NEAR(flat[1].shift, 2.5, 1e-12) << "half way to the shift held from control 0";
  EXPECT_EQ(flat[8].shift, 2.0) << "after the hold";
}

// A4 at `held` for 1.0 s, then a flick to C5 at `flick` until 1.4 s, at 48 kHz.
std::vector<float> a4_then_c5(double held = 0.5, double flick = 0.25) {
  const std::uint32_t rate = 48000;
  // The last 0.2 s stay silent.
  std::vector<float> out(std::size_t(rate * 1.6), 0.0f);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = double(i) / rate;
    if (t < 1.0) out[i] = float(held * std::sin(2 * std::numbers::pi * 440.0 * t));
    else if (t < 1.4) out[i] = float(flick * std::sin(2 * std::numbers::pi * 523.25 * t));
  }
  return out;
}

TEST(harmony_holds, SustainPlaysTheSteadyStretchAtTheVoicesLoudness) {
  struct Row {
    const char* proves;
    double held;
    double flick;
    double level;  // RMS of the sustain under the flick
  };
  // A sine's RMS is its amplitude over √2. In the second row matching the flick would take a gain
  // of 5, but 6 dB is about a factor of 2, so 0.1 rises only to 0.2.
  const std::vector<Row> rows = {
      {"the flick's own level", 0.5, 0.25, 0.25 / std::sqrt(2.0)},
      {"at most 6 dB above the steady stretch", 0.1, 0.5, 0.2 / std::sqrt(2.0)},
  };
  const std::uint32_t rate = 48000;
  // The steady stretch, controls 140 to 200, is 0.7 to 1.0 s, and the hold, 200 to 260, is 1.0 to
  // 1.3 s.
  const HoldPlan plan{false, 69.0, {130, 180}, {140, 200}, 200, 260};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.proves);
    const std::vector<float> before = a4_then_c5(r.held, r.flick);
    std::vector<float> voice = before;
    sustain(voice, 1, rate, plan);

    // Stays 60 ms inside both ends of the hold, so the joins don't affect the measurement.
    const std::size_t from = std::size_t(1.06 * rate);
    const std::size_t to = std::size_t(1.24 * rate);
    std::size_t crossings = 0;
    double energy = 0.0;
    for (std::size_t i = from; i < to; ++i) {
      // A sine crosses zero upwards once per cycle: A4 gives about 79 crossings in these 0.18 s
      // and C5 about 94. The tolerance of 15 Hz is well under the 83 Hz between them.
      if (voice[i - 1] < 0.0f && voice[i] >= 0.0f) ++crossings;
      energy += double(voice[i]) * voice[i];
    }
    const double seconds = double(to - from) / rate;
    EXPECT_NEAR(double(crossings) / seconds, 440.0, 15.0);
    EXPECT_NEAR(std::sqrt(energy / double(to - from)), r.level, 0.005);
    EXPECT_EQ(voice[std::size_t(0.5 * rate)], before[std::size_t(0.5 * rate)]);
    // 1.35 s is past the hold but still within the flick, so C5 must sound there unchanged.
    EXPECT_EQ(voice[std::size_t(1.35 * rate)], before[std::size_t(1.35 * rate)]);

    std::vector<float> again = before;
    sustain(again, 1, rate, plan);
    EXPECT_EQ(again, voice) << "equal inputs give bit-equal samples";
  }
}

TEST(harmony_holds, SustainLeavesTheAudioAloneWithoutASteadyStretch) {
  struct Row {
    const char* proves;
    HoldPlan plan;
  };
  // In the second row the stretch runs 50 ms past the hold's start, into the very sound to be
  // covered. In the third the hold starts and ends at control 200.
  const std::vector<Row> rows = {
      {"a steady stretch of 20 ms", {false, 69.0, {130, 180}, {196, 200}, 200, 260}},
      {"a steady stretch ending after the hold's start", {false, 69.0, {130, 180}, {140, 210}, 200, 260}},
      {"an empty hold", {false, 69.0, {130, 180}, {140, 200}, 200, 200}},
  };
  const std::vector<float> before = a4_then_c5();
  for (const Row& r : rows) {
    std::vector<float> voice = before;
    sustain(voice, 1, 48000, r.plan);
    // Compared sample by sample, so even a faint crossfade would fail.
    EXPECT_EQ(voice, before) << r.proves;
  }
}

}  // namespace
}  // namespace pelmora::harmony

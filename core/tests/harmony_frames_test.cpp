/*
 * Checks two preparations for rendering a harmony: harmony_frames, which folds pitch frames
 * tracked at the third harmonic back to the sung note, and steady_settings, which bounds vibrato.
 * The pitch tests pair a made-up track with a synthetic waveform, so track and sound can agree or
 * contradict each other. Both functions return new values, and the tests also check that their
 * inputs stay unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "processing/harmony/frames.hpp"

namespace pelmora::harmony {
namespace {

constexpr double RATE = 16000.0;

// 1.2 s of 220 Hz with a strong third harmonic; a true 660 Hz tone alone over `high`.
std::vector<double> voice(bool true_high_note) {
  // The third harmonic, 660 Hz, has amplitude 1 against 0.4 for the fundamental, yet the
  // fundamental is there. In the true high note it is absent, and that is the evidence that
  // separates the two cases.
  std::vector<double> mono(std::size_t(1.2 * RATE));
  for (std::size_t i = 0; i < mono.size(); ++i) {
    const double t = double(i) / RATE;
    const double w = 2 * std::numbers::pi * 220.0 * t;
    mono[i] = true_high_note && t >= 0.46 && t < 0.64 ? std::sin(3 * w) : 0.4 * std::sin(w) + std::sin(3 * w);
  }
  return mono;
}

std::vector<PitchFrame> tracked(std::size_t first_high, std::size_t last_high) {
  std::vector<PitchFrame> frames;
  // 60 frames of 20 ms span the same 1.2 s as voice(). Both ends of the high run are included: 25
  // to 29 is five frames, at 0.50 to 0.58 s, inside the 0.46 to 0.64 s where voice(true) has 660
  // Hz alone.
  for (std::size_t i = 0; i < 60; ++i) {
    const bool high = i >= first_high && i <= last_high;
    frames.push_back(PitchFrame{double(i) * 0.02, high ? 660.0 : 220.0, 0.95});
  }
  return frames;
}

TEST(harmony_frames, ThirdHarmonicExcursionsFoldOnlyWhenTheWaveformAgrees) {
  const auto frames = tracked(25, 29);
  const auto repaired = harmony_frames(frames, voice(false), RATE);
  ASSERT_EQ(repaired.size(), frames.size());
  for (std::size_t i = 25; i <= 29; ++i) {
    EXPECT_NEAR(*repaired[i].frequency_hz, 220.0, 0.001) << i;
    EXPECT_EQ(*frames[i].frequency_hz, 660.0) << "the input is untouched";
  }
  EXPECT_EQ(*repaired[24].frequency_hz, 220.0);

  // The same frames with another waveform, so only the sound can decide that 660 Hz stays.
  const auto real = harmony_frames(frames, voice(true), RATE);
  for (std::size_t i = 25; i <= 29; ++i) EXPECT_EQ(*real[i].frequency_hz, 660.0) << "a real high note " << i;
}

TEST(harmony_frames, ExcursionsWithoutBothNeighboursStay) {
  struct Row {
    const char* proves;
    std::size_t first;
    std::size_t last;
  };
  // Each waveform does hold the 220 Hz fundamental, so only the position or length of the run
  // prevents folding. Frames 20 to 30 are eleven frames, about 0.2 s, over the limit.
  const std::vector<Row> rows = {
      {"at the very first frame", 0, 4},
      {"with no frame after it", 55, 59},
      {"longer than 0.18 s", 20, 30},
  };
  for (const Row& r : rows) {
    const auto frames = tracked(r.first, r.last);
    EXPECT_EQ(harmony_frames(frames, voice(false), RATE), frames) << r.proves;
  }
  auto no_return = tracked(25, 29);
  // 300 Hz lies about 5.4 semitones above 220 Hz, so the track does not return to the note it
  // left.
  no_return[30].frequency_hz = 300.0;
  EXPECT_EQ(harmony_frames(no_return, voice(false), RATE), no_return) << "not back within 1.5 semitones";
  const auto early = tracked(0, 0);
  EXPECT_EQ(harmony_frames(early, {}, RATE), early) << "no samples: no evidence";
}

TEST(harmony_frames, SteadySettingsBoundVibratoAndLeaveTheCallersCopy) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    const char* proves;
    std::optional<VibratoControl> vibrato;
    double reduction;
    double limit;
  };
  // Reduction is kept at 0.65 or more and the limit at 25 cents or less: {0.9, 40} becomes {0.9,
  // 25}, and {0.2, 10} becomes {0.65, 10}. A missing control still yields one, set to both bounds.
  const std::vector<Row> rows = {
      {"no vibrato control", std::nullopt, 0.65, 25},
      {"a wide limit is capped", VibratoControl{0.9, 40.0}, 0.9, 25},
      {"a low reduction is raised", VibratoControl{0.2, 10.0}, 0.65, 10},
      {"no limit becomes 25 cents", VibratoControl{0.5, std::nullopt}, 0.65, 25},
      {"non-numbers become the bounds", VibratoControl{nan, nan}, 0.65, 25},
  };
  for (const Row& r : rows) {
    TuningSettings settings;
    settings.vibrato = r.vibrato;
    settings.correction_amount = 0.8;
    // The same pair as a setting for one note, which must be bounded alike.
    if (r.vibrato) settings.note_vibrato.push_back(NoteVibrato{"n1", r.vibrato->reduction, r.vibrato->limit_cents});
    const TuningSettings before = settings;
    const TuningSettings steady = steady_settings(settings);
    ASSERT_TRUE(steady.vibrato) << r.proves;
    EXPECT_EQ(steady.vibrato->reduction, r.reduction) << r.proves;
    EXPECT_EQ(steady.vibrato->limit_cents, r.limit) << r.proves;
    for (const NoteVibrato& entry : steady.note_vibrato) {
      EXPECT_EQ(entry.note_id, "n1");
      EXPECT_EQ(entry.reduction, r.reduction) << r.proves;
      EXPECT_EQ(entry.limit_cents, r.limit) << r.proves;
    }
    EXPECT_EQ(steady.correction_amount, 0.8);
    // NaN never equals itself, so unchanged settings holding one would still compare unequal.
    if (r.vibrato && !std::isnan(r.vibrato->reduction)) {
      EXPECT_EQ(settings, before) << "the caller's settings";
    }
  }
}

}  // namespace
}  // namespace pelmora::harmony

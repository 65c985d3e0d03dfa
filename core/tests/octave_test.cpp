/*
 * Pairs synthesised audio of a known pitch with hand-written pitch frames, some of them an octave
 * off, and checks which frames fold_octave_errors moves and which it leaves. voice() makes the
 * samples, frames_of() makes frames on a 0.02 s grid, and cases() joins the two with the frequency
 * expected at each frame time. The later tests take the pieces singly: the waveform score, the
 * median, the measuring of a note from its frames, and folded(), which applies the correction to a
 * whole analysis and its notes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

#include "processing/note_edits.hpp"
#include "processing/octave.hpp"

namespace pelmora::octave {
namespace {

constexpr double RATE = 44100.0;
const double E4 = 440.0 * std::exp2(-5.0 / 12.0);  // 329.6 Hz

using Curve = std::function<double(double)>;

// A harmonic voice following hz(t), scaled by gain(t), over a little deterministic breath.
std::vector<double> voice(double seconds, const Curve& hz, const std::vector<double>& harmonics,
                          const Curve& gain = [](double) { return 1.0; }, double breath = 0.0) {
  std::vector<double> mono(static_cast<std::size_t>(seconds * RATE));
  double phase = 0.0;
  // The fixed seed makes the breath identical from run to run, so results can be repeated.
  std::uint32_t noise = 12345;
  for (std::size_t i = 0; i < mono.size(); ++i) {
    const double t = static_cast<double>(i) / RATE;
    double sample = 0.0;
    for (std::size_t h = 0; h < harmonics.size(); ++h) {
      sample += harmonics[h] * std::sin(static_cast<double>(h + 1) * phase);
    }
    // The unsigned product wraps modulo 2^32. Its top 24 bits divided by 2^23 give 0 to just under
    // 2, so the breath lies in [-1, 1) before scaling. It is not multiplied by gain(t) and stays
    // audible in quiet passages.
    noise = noise * 1664525u + 1013904223u;
    mono[i] = 0.2 * gain(t) * sample + breath * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0);
    // Summing the phase keeps the wave unbroken where hz(t) changes. Wrapping at 2π leaves the
    // harmonics intact because they are whole multiples of the phase. At 0 Hz the phase stands
    // still, so a voice that begins at 0 Hz is breath alone until its first pitch.
    if (hz(t) > 0.0) phase = std::fmod(phase + 2.0 * std::numbers::pi * hz(t) / RATE, 2.0 * std::numbers::pi);
  }
  return mono;
}

struct Reported {
  // Absent for an unvoiced frame.
  std::optional<double> hz;
  double confidence;
};

// Frames every 0.02 s over the given length; `skip` leaves frames out to make time gaps.
std::vector<PitchFrame> frames_of(double seconds, const std::function<Reported(double)>& reported,
                                  const std::function<bool(double)>& skip = [](double) { return false; }) {
  std::vector<PitchFrame> frames;
  // Times come from the index, so rounding errors do not add up. The 1e-9 margin keeps a frame
  // from landing on the end itself: 1.0 s gives 50 frames, 0.00 to 0.98.
  for (int i = 0; 0.02 * i < seconds - 1e-9; ++i) {
    const double t = 0.02 * i;
    if (skip(t)) continue;
    const Reported r = reported(t);
    frames.push_back({t, r.hz, r.confidence});
  }
  return frames;
}

// Both ends count, with slack for products such as 0.02 * i that miss the decimal value by a
// rounding error. With from equal to to, it picks a single grid frame.
bool in(double t, double from, double to) { return t >= from - 1e-9 && t <= to + 1e-9; }

struct Case {
  const char* proves;
  std::vector<double> mono;
  std::vector<PitchFrame> frames;
  // Called with the frame's time and compared exactly. That works because doubling or halving a
  // double loses no bits, so 2 * E4 folds to E4 itself.
  std::function<std::optional<double>(double)> expected;  // the frequency after folding
};

std::vector<Case> cases() {
  const std::vector<double> rich = {1.0, 0.8, 0.4, 0.2};
  const Curve held_e4 = [](double) { return E4; };
  std::vector<Case> rows;

  rows.push_back({"octave-high stretches in a held note fold back down",
                  voice(1.2, held_e4, rich),
                  frames_of(1.2, [](double t) {
                    // Two wrong stretches, of 11 frames and 4 frames, while the audio holds E4
                    // throughout.
                    return in(t, 0.40, 0.60) || in(t, 0.80, 0.86) ? Reported{2 * E4, 0.91} : Reported{E4, 0.95};
                  }),
                  [](double) { return E4; }});

  // A breathy lead-in 26 dB down swells to full level over 40 ms as the error begins.
  rows.push_back({"the same error at a syllable onset folds back too",
                  voice(1.0, [](double t) { return t < 0.2 ? 0.0 : E4; }, rich,
                        [](double t) { return t < 0.3 ? 0.05 : t < 0.34 ? 0.05 * std::pow(20.0, (t - 0.3) / 0.04) : 1.0; },
                        0.004),
                  frames_of(1.0, [](double t) {
                    // The swell goes from 0.05 to 0.05 * 20 = 1.0 at 0.34 s, so the four wrong
                    // frames, 0.30 to 0.36, cover the quiet start, the rise and the first
                    // full-level frame.
                    if (t < 0.2) return Reported{std::nullopt, 0.0};
                    return in(t, 0.30, 0.36) ? Reported{2 * E4, 0.91} : Reported{E4, 0.95};
                  }),
                  [](double t) { return t < 0.2 ? std::nullopt : std::optional(E4); }});

  // The opposite direction: six frames read 220 Hz and must double, though their confidence equals
  // that of the correct ones.
  rows.push_back({"octave-low frames inside a 440 Hz note fold up",
                  voice(1.0, [](double) { return 440.0; }, {1.0, 0.5, 0.25}),
                  frames_of(1.0, [](double t) { return in(t, 0.40, 0.50) ? Reported{220.0, 0.95} : Reported{440.0, 0.95}; }),
                  [](double) { return 440.0; }});

  // The second harmonic dominates, so the held note nearly repeats at half its period.
  rows.push_back({"held stretches are not lifted toward a one-frame error",
                  voice(1.0, held_e4, {0.2, 1.0}),
                  frames_of(1.0, [](double t) { return in(t, 0.5, 0.5) ? Reported{2 * E4, 0.95} : Reported{E4, 0.95}; }),
                  [](double) { return E4; }});

  // One curve drives the audio, the frames and the expectation, so the frames are right and
  // nothing may change.
  const Curve leap = [](double t) { return t >= 0.4 && t < 0.6 ? 2 * E4 : E4; };
  rows.push_back({"a sung octave leap keeps both octaves", voice(1.0, leap, rich),
                  frames_of(1.0, [leap](double t) { return Reported{leap(t), 0.95}; }), leap});

  // Here the high octave fills 0.6 s and each low note only 0.2 s, so the longer stretch must not
  // pull the shorter ones up to it.
  const Curve long_high = [](double t) { return t >= 0.2 && t < 0.8 ? 2 * E4 : E4; };
  rows.push_back({"short low notes around a long high one keep their octave", voice(1.0, long_high, rich),
                  frames_of(1.0, [long_high](double t) { return Reported{long_high(t), 0.95}; }), long_high});

  // Held frames read E4; the error frames sit `jump` semitones above and the audio repeats at
  // half their period, so only the octave-jump rule decides.
  for (const auto& [name, jump, folds] : {std::tuple{"a 13-semitone jump counts as an octave", 13.0, true},
                                          std::tuple{"a 13.1-semitone jump does not", 13.1, false},
                                          std::tuple{"a 10.9-semitone jump does not", 10.9, false}}) {
    // At 13 semitones this is about 698.5 Hz, and the folded value is its half, 349.2 Hz, not the
    // 329.6 Hz of the held frames. Folding shifts by an exact octave and does not copy the
    // neighbour.
    const double high = E4 * std::exp2(jump / 12.0);
    // The lambdas are stored in the row and run after this iteration ends, so they hold copies of
    // high and folds.
    rows.push_back({name, voice(1.0, [high](double) { return high / 2; }, rich),
                    frames_of(1.0, [high](double t) { return in(t, 0.4, 0.5) ? Reported{high, 0.95} : Reported{E4, 0.95}; }),
                    [high, folds = folds](double t) { return in(t, 0.4, 0.5) ? (folds ? high / 2 : high) : E4; }});
  }

  // The audio stays at E4 in the next two rows, so the waveform favours folding the later frames.
  // Only the break in the run keeps them high.
  const auto high_after = [](double t) { return t > 0.6 ? Reported{2 * E4, 0.95} : Reported{E4, 0.95}; };
  const auto unchanged_after = [](double t) { return t > 0.6 ? 2 * E4 : E4; };
  rows.push_back({"a low-confidence frame ends the run: no fold across it", voice(1.0, held_e4, rich),
                  frames_of(1.0, [=](double t) { return in(t, 0.6, 0.6) ? Reported{2 * E4, 0.7} : high_after(t); }),
                  [=](double t) { return in(t, 0.6, 0.6) ? 2 * E4 : unchanged_after(t); }});
  // Dropping 0.60 and 0.62 leaves frames at 0.58 and 0.64, a step of 0.06 s. Dropping just one
  // would leave 0.04 s, which is under the limit.
  rows.push_back({"a gap over 0.045 s ends the run: no fold across it", voice(1.0, held_e4, rich),
                  frames_of(1.0, high_after, [](double t) { return in(t, 0.6, 0.62); }), unchanged_after});

  // The middle level has E4 before it and 4 * E4 after it, so its two neighbours point in opposite
  // directions.
  const Curve three_levels = [](double t) { return t < 0.4 ? E4 : t < 0.6 ? 2 * E4 : 4 * E4; };
  rows.push_back({"neighbours an octave below and above leave a stretch alone", voice(1.0, held_e4, rich),
                  frames_of(1.0, [=](double t) { return Reported{three_levels(t), 0.95}; }),
                  [=](double t) { return three_levels(t); }});

  // The exact comparison with 0.0 holds because the first time is 0.02 * 0. A scoring window there
  // would need samples from before the recording starts.
  rows.push_back({"a one-frame stretch at time 0 gets no scores and stays", voice(1.0, held_e4, rich),
                  frames_of(1.0, [](double t) { return t == 0.0 ? Reported{2 * E4, 0.95} : Reported{E4, 0.95}; }),
                  [](double t) { return t == 0.0 ? 2 * E4 : E4; }});
  return rows;
}

TEST(FoldOctaveErrors, Cases) {
  for (const Case& c : cases()) {
    const auto folded = fold_octave_errors(c.frames, c.mono, RATE);
    // The loop below indexes both vectors together, so a length mismatch has to stop the test
    // here.
    ASSERT_EQ(folded.size(), c.frames.size()) << c.proves;
    for (std::size_t i = 0; i < folded.size(); ++i) {
      const double t = c.frames[i].time_seconds;
      EXPECT_EQ(folded[i].time_seconds, t) << c.proves;
      EXPECT_EQ(folded[i].confidence, c.frames[i].confidence) << c.proves << " at " << t;
      EXPECT_EQ(folded[i].frequency_hz, c.expected(t)) << c.proves << " at " << t;
    }
  }
}

TEST(Mismatch, ScoresHowWellTheWaveformRepeats) {
  const auto tone = voice(0.5, [](double) { return 441.0; }, {1.0, 0.5});  // period exactly 100 samples
  EXPECT_NEAR(*mismatch(tone, RATE, 0.25, 100.0), 0.0, 1e-9);
  // Lags of 98 ± 3 % run from about 95 to 101 and so include the true period of 100.
  EXPECT_NEAR(*mismatch(tone, RATE, 0.25, 98.0), 0.0, 1e-9) << "the best lag within ±3 %";
  // Half a period on, the second harmonic repeats but the fundamental has flipped its sign. The
  // range around 50 stops well short of 100.
  EXPECT_GT(*mismatch(tone, RATE, 0.25, 50.0), 0.5) << "half the period does not repeat";
  // The tone has 22,050 samples. Time 0.01 s is sample 441, and 0.49 s in the next check leaves
  // 441 samples after it.
  EXPECT_FALSE(mismatch(tone, RATE, 0.01, 100.0)) << "the window would start before the first sample";
  EXPECT_FALSE(mismatch(tone, RATE, 0.49, 100.0)) << "the window and lag run past the last sample";
  EXPECT_FALSE(mismatch(std::vector<double>(22050, 0.0), RATE, 0.25, 100.0)) << "silence";
  EXPECT_FALSE(mismatch(tone, RATE, 0.25, 0.2)) << "every lag rounds to 0";
}

// An empty list has no median. The NaN needs a defined place because plain < gives no valid sort
// order with NaN present; here the order is 0.1, 0.5, NaN.
TEST(Median, MiddleOrMeanOfTheTwoMiddleValues) {
  EXPECT_FALSE(median({}));
  EXPECT_EQ(median({3.0, 1.0, 2.0}), 2.0);
  EXPECT_EQ(median({4.0, 1.0, 3.0, 2.0}), 2.5);
  EXPECT_EQ(median({0.5, std::nan(""), 0.1}), 0.5) << "a NaN sorts last";
}

// MIDI 69 is 440 Hz and each semitone multiplies by 2^(1/12), so whole numbers in the tests below
// stand for exact semitones.
PitchFrame at_midi(double t, double midi, double confidence = 1.0) {
  return {t, 440.0 * std::exp2((midi - 69.0) / 12.0), confidence};
}

// Notes 60, 61, 62 and 63 are voiced inside the span, so the result is 62, where median() would
// give 61.5. The span includes its start and excludes its end.
TEST(Measured, UpperMedianOfTheVoicedFramesInTheSpan) {
  const SungNote parent{"p", 0.0, 1.0, 70.0, std::nullopt, 0.5};
  const std::vector<PitchFrame> frames = {
      at_midi(0.00, 63.0), at_midi(0.02, 60.0, 0.9), {0.04, std::nullopt, 0.0}, at_midi(0.06, 62.0),
      at_midi(0.08, 61.0, 0.8), at_midi(0.10, 50.0),  // at the span's end: outside
  };
  const SungNote four = note_edits::measured(frames, "n", 0.0, 0.10, parent);
  EXPECT_EQ(four.id, "n");
  EXPECT_NEAR(four.measured_midi, 62.0, 1e-9) << "the upper of the two middle values";
  EXPECT_EQ(four.suggested_midi, 62);
  EXPECT_NEAR(four.confidence, (1.0 + 0.9 + 0.0 + 1.0 + 0.8) / 5.0, 1e-12) << "unvoiced frames count as 0";

  const std::vector<PitchFrame> halves = {at_midi(0.0, 60.4), at_midi(0.02, 60.6), at_midi(0.04, 60.5)};
  const SungNote half = note_edits::measured(halves, "n", 0.0, 1.0, parent);
  EXPECT_NEAR(half.measured_midi, 60.5, 1e-9);
  EXPECT_EQ(half.suggested_midi, 61) << "halves round away from zero";

  // Only the unvoiced frame at 0.04 s lies in this span. Pitch falls back to the parent, but
  // confidence does not: it is 0, not the parent's 0.5.
  const SungNote unvoiced = note_edits::measured(frames, "n", 0.035, 0.05, parent);
  EXPECT_EQ(unvoiced.measured_midi, 70.0);
  EXPECT_EQ(unvoiced.suggested_midi, std::nullopt) << "the parent's, absent stays absent";
  EXPECT_EQ(unvoiced.confidence, 0.0);
  EXPECT_EQ(note_edits::measured(frames, "n", 0.5, 0.6, parent).confidence, 0.0) << "an empty span";
}

TEST(Folded, RemeasuresOnlyNotesOverChangedFrames) {
  PitchAnalysis analysis;
  analysis.analysis_id = "analysis-7";
  analysis.asset_id = "asset-6";
  analysis.frames = frames_of(1.2, [](double t) { return in(t, 0.40, 0.60) ? Reported{2 * E4, 0.91} : Reported{E4, 0.95}; });
  // Notes 0 and 2 hold values that a new measurement would alter: 63.7 would become 64, and the
  // absent suggestion would be filled in. Their survival shows that they were skipped.
  analysis.notes = {
      SungNote{"analysis-7-note-0", 0.0, 0.38, 63.7, 64, 0.93},  // over unchanged frames
      SungNote{"analysis-7-note-1", 0.40, 0.62, 76.0, 76, 0.77},  // over the error
      SungNote{"analysis-7-note-2", 0.62, 1.2, 64.0, std::nullopt, 0.96},
  };
  analysis.key_candidates = {KeyCandidate{MusicalKey{PitchClass::E, Scale::Minor}, 0.8}};
  analysis.warnings = {"A warning."};
  AudioAsset asset;
  asset.metadata.sample_rate_hz = 44100;
  asset.mono = voice(1.2, [](double) { return E4; }, {1.0, 0.8, 0.4, 0.2});

  const PitchAnalysis result = folded(analysis, asset);
  EXPECT_EQ(result.frames, fold_octave_errors(analysis.frames, asset.mono, RATE));
  EXPECT_EQ(result.analysis_id, analysis.analysis_id);
  EXPECT_EQ(result.asset_id, analysis.asset_id);
  EXPECT_EQ(result.key_candidates, analysis.key_candidates);
  EXPECT_EQ(result.warnings, analysis.warnings);

  ASSERT_EQ(result.notes.size(), 3u);
  EXPECT_EQ(result.notes[0], analysis.notes[0]) << "kept exactly, even its own measurement";
  EXPECT_EQ(result.notes[2], analysis.notes[2]);
  const SungNote& changed = result.notes[1];
  EXPECT_EQ(changed.id, "analysis-7-note-1");
  EXPECT_EQ(changed.start_seconds, 0.40);
  EXPECT_EQ(changed.end_seconds, 0.62);
  // The note's frames fold from 2 * E4 to E4, which takes it from MIDI 76 to 64.
  EXPECT_NEAR(changed.measured_midi, 64.0, 1e-9);
  EXPECT_EQ(changed.suggested_midi, 64);
  // The frames under this note have confidence 0.91, so 0.77 can only come from the note.
  EXPECT_EQ(changed.confidence, 0.77) << "its own confidence, not the frames' mean";
}

}  // namespace
}  // namespace pelmora::octave

/*
 * Tests vibrato detection on synthetic pitch curves, from the linear solver up to the stored
 * result for a whole analysis. frames_of samples a curve into confident frames 0.02 s apart, and
 * some tests then spoil single frames to show how far a gap reaches. detect and expressive_frames
 * return one entry per frame, so results are read by frame index. prepare_analysis bundles both
 * results and hands back the earlier bundle while the fingerprint of ids and frames is unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "processing/common/siphash.hpp"
#include "processing/tuning/prepared_analysis.hpp"
#include "processing/vibrato.hpp"

namespace pelmora {
namespace {

using PitchCurve = std::function<double(double)>;  // seconds → MIDI

// count frames 0.02 s apart from time 0, confidence 1, following the curve.
std::vector<PitchFrame> frames_of(std::size_t count, const PitchCurve& midi) {
  std::vector<PitchFrame> frames;
  for (std::size_t i = 0; i < count; ++i) {
    const double t = 0.02 * static_cast<double>(i);
    frames.push_back({t, 440.0 * std::pow(2.0, (midi(t) - 69.0) / 12.0), 1.0});
  }
  return frames;
}

double vibrato_curve(double t, double rate, double depth) {
  return 60.2 + 0.15 * t + depth * std::cos(2.0 * std::numbers::pi * rate * t);
}

TEST(VibratoSolve, SolvesWithPivotingAndRefusesSingularSystems) {
  // x = (1, -2, 3, 0.5); the first column's leading zero needs a row swap.
  const vibrato::Augmented system = {{
      {0.0, 2.0, 1.0, 4.0, 1.0 * 0 + 2.0 * -2 + 1.0 * 3 + 4.0 * 0.5},
      {3.0, 1.0, 0.0, 2.0, 3.0 * 1 + 1.0 * -2 + 0.0 + 2.0 * 0.5},
      {1.0, 0.0, 5.0, 1.0, 1.0 + 0.0 + 5.0 * 3 + 1.0 * 0.5},
      {2.0, 1.0, 1.0, 0.0, 2.0 + -2.0 + 3.0 + 0.0},
  }};
  const auto x = vibrato::solve(system);
  ASSERT_TRUE(x);
  const double expected[] = {1.0, -2.0, 3.0, 0.5};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR((*x)[i], expected[i], 1e-12) << i;

  // With rows 1 and 3 equal on the left, elimination leaves a row without a usable pivot. solve
  // must then return nothing instead of dividing by zero or by a rounding remnant.
  vibrato::Augmented singular = system;
  singular[3] = {3.0, 1.0, 0.0, 2.0, 0.0};  // a copy of row 1 with another right-hand side
  EXPECT_FALSE(vibrato::solve(singular));
  EXPECT_FALSE(vibrato::solve(vibrato::Augmented{}));
}

TEST(VibratoDetect, FollowsASyntheticVibrato) {
  struct Row {
    const char* proves;
    double rate;
    double depth;
  };
  const Row rows[] = {
      {"5.5 Hz, 0.7 semitone over a rising trend", 5.5, 0.7},
      {"fast and shallow", 7.25, 0.2},
      {"slow and wide", 3.5, 1.5},
  };
  for (const Row& r : rows) {
    // 201 frames cover 0–4 s. With a window of 0.3 s, or 15 frames, on each side, frames 15 to 185
    // have it in full; frame 7 at 0.14 s sees just 0 to 0.44 s.
    const auto frames = frames_of(201, [&](double t) { return vibrato_curve(t, r.rate, r.depth); });
    const auto estimates = vibrato::detect(frames);
    ASSERT_EQ(estimates.size(), frames.size());
    // Every frame with a full window: depth, and the oscillation's value at the frame, which
    // follows the phase only when the rate is the right one.
    for (std::size_t i = 15; i <= 185; ++i) {
      ASSERT_TRUE(estimates[i]) << r.proves << ", frame " << i;
      const double t = frames[i].time_seconds;
      EXPECT_NEAR(estimates[i]->depth, r.depth, 0.01) << r.proves << ", frame " << i;
      EXPECT_NEAR(estimates[i]->deviation, r.depth * std::cos(2.0 * std::numbers::pi * r.rate * t), 0.01)
          << r.proves << ", frame " << i;
    }
    // Within 0.3 s of either end the window lacks its 0.46 s span.
    for (std::size_t i : {0u, 1u, 7u, 193u, 200u}) EXPECT_FALSE(estimates[i]) << r.proves << ", frame " << i;
  }
  // Frame 100 is at 2.00 s, where 5.5 Hz has completed 11 cycles and the cosine is 1, so the
  // deviation equals the full depth of 0.7.
  const auto middle = vibrato::detect(frames_of(201, [](double t) { return vibrato_curve(t, 5.5, 0.7); }))[100];
  ASSERT_TRUE(middle);
  EXPECT_NEAR(middle->deviation, 0.7, 0.01);
}

TEST(VibratoDetect, NoEstimateWithoutOscillation) {
  struct Row {
    const char* proves;
    PitchCurve midi;
  };
  // The slide shows that a trend isn't taken for depth. The step and the bump move a full
  // semitone, more than the 0.2 detected as vibrato above, but they don't repeat.
  const Row rows[] = {
      {"steady slide of 0.7 semitone per second", [](double t) { return 60.0 + 0.7 * t; }},
      {"one-semitone step", [](double t) { return t < 2.0 ? 60.0 : 61.0; }},
      {"0.06 s bump", [](double t) { return t >= 2.0 && t < 2.06 ? 61.0 : 60.0; }},
      {"held note", [](double) { return 60.0; }},
  };
  for (const Row& r : rows) {
    const auto estimates = vibrato::detect(frames_of(201, r.midi));
    for (std::size_t i = 0; i < estimates.size(); ++i) EXPECT_FALSE(estimates[i]) << r.proves << ", frame " << i;
  }
}

TEST(VibratoDetect, AnUnvoicedFrameClearsItsNeighbourhood) {
  auto frames = frames_of(201, [](double t) { return vibrato_curve(t, 5.5, 0.7); });
  frames[100].frequency_hz.reset();
  frames[100].confidence = 0.0;
  frames[60].confidence = 0.89;  // voiced but not confident enough
  const auto estimates = vibrato::detect(frames);
  // 0.3 s is 15 frames; the frames exactly 15 away sit on the window's edge in floating
  // point and are left out.
  for (std::size_t i = 45; i <= 75; ++i) EXPECT_FALSE(estimates[i]) << "frame " << i << " sees frame 60";
  for (std::size_t i = 86; i <= 114; ++i) EXPECT_FALSE(estimates[i]) << "frame " << i << " sees frame 100";
  // Estimates return between the two holes: 77 is 17 frames after frame 60, and 84 is 16 frames
  // before frame 100.
  for (std::size_t i : {30u, 43u, 77u, 84u, 117u}) EXPECT_TRUE(estimates[i]) << "frame " << i;
}

TEST(ExpressiveFrames, GlidesAndGapsButNotVibrato) {
  // This vibrato moves at up to 0.7 × 2π × 5.5 ≈ 24 semitones per second, faster than the 10 per
  // second of the glide below, so speed alone can't tell them apart.
  const auto held = tuning::expressive_frames(frames_of(201, [](double t) {
    return 60.0 + 0.7 * std::cos(2.0 * std::numbers::pi * 5.5 * t);
  }));
  for (std::size_t i = 0; i < held.size(); ++i) EXPECT_FALSE(held[i]) << "steady vibrato, frame " << i;

  auto gapped = frames_of(101, [](double) { return 60.0; });
  for (std::size_t i : {50u, 51u}) {
    gapped[i].frequency_hz.reset();
    gapped[i].confidence = 0.0;
  }
  const auto around_gap = tuning::expressive_frames(gapped);
  for (std::size_t i = 0; i < around_gap.size(); ++i) {
    EXPECT_EQ(around_gap[i], i >= 48 && i <= 53) << "frame " << i << " (0.04 s either side of the gap)";
  }

  // One dropped frame between two voiced ones is bridged by the three-frame median.
  gapped[51] = gapped[52];
  // The copy brought frame 52's time along; 51 × 0.02 = 1.02 restores the even spacing and leaves
  // frame 50 as the one gap.
  gapped[51].time_seconds = 1.02;
  const auto bridged = tuning::expressive_frames(gapped);
  for (std::size_t i = 0; i < bridged.size(); ++i) EXPECT_FALSE(bridged[i]) << "frame " << i;

  // Held, a 3-semitone glide over 0.3 s, held again.
  const auto glide = tuning::expressive_frames(frames_of(101, [](double t) {
    return t < 0.8 ? 60.0 : t < 1.1 ? 60.0 + 10.0 * (t - 0.8) : 63.0;
  }));
  // The three frames lie at 0.40, 0.94 and 1.80 s, well away from the corners at 0.8 and 1.1 s,
  // where the marking may begin or end a little off.
  EXPECT_FALSE(glide[20]);
  EXPECT_TRUE(glide[47]) << "mid-glide";
  EXPECT_FALSE(glide[90]);
}

PitchAnalysis analysis_of(std::vector<PitchFrame> frames) {
  PitchAnalysis analysis;
  analysis.analysis_id = "analysis-1";
  analysis.asset_id = "asset-1";
  analysis.frames = std::move(frames);
  return analysis;
}

TEST(PreparedAnalysis, FingerprintCoversIdsAndFrames) {
  // Oracle: PYTHONHASHSEED=0 /usr/bin/python3 -c "import struct; print(format(hash(
  //   b'analysis-1\xffasset-1\xff' + struct.pack('<dQddd', 0.5, 1, 440.0, 1.0, 0.52)
  //   + struct.pack('<Qd', 0, 0.0)) & (2**64-1), '016x'))"
  const auto analysis = analysis_of({{0.5, 440.0, 1.0}, {0.52, std::nullopt, 0.0}});
  // The 0xff after each id keeps the two ids from running together, and the unvoiced frame adds a
  // 0 flag but no frequency. A change to this layout needs a new expected value from the command
  // above.
  EXPECT_EQ(siphash::hex16(tuning::fingerprint(analysis)), "7c57e8353625219f");
}

TEST(PreparedAnalysis, ComputedOncePerFingerprint) {
  const auto analysis = analysis_of(frames_of(201, [](double t) { return vibrato_curve(t, 5.5, 0.7); }));
  const auto first = tuning::prepare_analysis(analysis, nullptr);
  ASSERT_EQ(first->expressive.size(), analysis.frames.size());
  ASSERT_EQ(first->estimates.size(), analysis.frames.size());
  EXPECT_EQ(first->estimates, vibrato::detect(analysis.frames));
  EXPECT_EQ(first->expressive, tuning::expressive_frames(analysis.frames));

  // Notes and warnings lie outside the fingerprint, so changing them must not cause a
  // recomputation.
  auto notes_changed = analysis;
  notes_changed.notes.push_back(SungNote{"analysis-1-note-0", 0.0, 1.0, 60.0, 60, 1.0});
  notes_changed.warnings.push_back("not covered");
  EXPECT_EQ(tuning::prepare_analysis(notes_changed, first), first) << "the very same handle";

  auto renamed = analysis;
  renamed.analysis_id = "analysis-2";
  auto one_confidence = analysis;
  one_confidence.frames[77].confidence = 0.99;
  auto other_asset = analysis;
  other_asset.asset_id = "asset-2";
  for (const auto* changed : {&renamed, &one_confidence, &other_asset}) {
    const auto fresh = tuning::prepare_analysis(*changed, first);
    EXPECT_NE(fresh, first);
    // The renamed copy has identical frames and so identical results, yet must not count as the
    // same: comparing the two result lists alone isn't enough.
    EXPECT_FALSE(tuning::same_prepared(*fresh, *first));
  }
  // This bundle is computed separately, so the match rests on content, not on a shared handle.
  EXPECT_TRUE(tuning::same_prepared(*tuning::prepare_analysis(analysis, nullptr), *first));
}

}  // namespace
}  // namespace pelmora

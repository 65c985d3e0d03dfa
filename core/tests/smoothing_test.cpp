/*
 * Checks a pitch-correction curve in three stages: smoothing the shift of its points, joining two
 * neighbouring notes across a voiced bridge, and reading the curve at a time that falls between
 * points. Points lie 5 ms apart, so the tests move between indexes and seconds with
 * CONTROL_SECONDS. Layers, notes and frames are synthetic, which lets expected values follow from
 * simple arithmetic. The bridge tests settle when voiced_bridge yields a range, and the transition
 * tests then use that range to tell which points connect_voiced_transitions may rewrite.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "processing/tuning/smoothing.hpp"

namespace pelmora::tuning {
namespace {

// Written out here so that the expected blend does not depend on the code under test. It maps 0 to
// 0, 0.25 to 0.15625, 0.5 to 0.5 and 1 to 1, with zero slope at both ends.
double smoothstep(double f) { return f * f * (3.0 - 2.0 * f); }

// ---- smoothing ------------------------------------------------------------------------------

// A layer of shift 1 everywhere with one protected point at P: the point d away keeps
// cosine_ramp(min(d, r) / r), so the first point that keeps its full shift sits r away.
struct RadiusCase {
  const char* name;
  double speed_ms;
  // Counted in curve points of 5 ms, not in milliseconds.
  std::size_t radius;
};

TEST(SmoothControls, RadiusFollowsTheSpeedWithAFortyMillisecondFloor) {
  const RadiusCase cases[] = {
      {"zero smooths like forty", 0.0, 8},
      {"forty", 40.0, 8},
      {"below forty", 12.5, 8},
      {"just above forty rounds up", 40.1, 9},
      {"seventy lands above fourteen points", 70.0, 15},
      {"sixty, the opening layer", 60.0, 12},
      {"five hundred", 500.0, 100},
  };
  // Far enough from both ends of the 600 points that even radius 100 reads no edge effect: the
  // outermost points checked are 200 and 400.
  constexpr std::size_t P = 300;
  for (const RadiusCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Control> layer(600, Control{1.0, 1.0, 220.0});
    std::vector<bool> guarded(600, false);
    guarded[P] = true;
    smooth_controls_range(layer, guarded, c.speed_ms, 0, layer.size());
    EXPECT_EQ(layer[P].shift, 0.0);
    // One point inside the radius must still be reduced and the point at the radius must not be,
    // which together pin the radius exactly on both sides.
    EXPECT_LT(layer[P + c.radius - 1].shift, 1.0);
    EXPECT_LT(layer[P - (c.radius - 1)].shift, 1.0);
    EXPECT_NEAR(layer[P + c.radius].shift, 1.0, 1e-12);
    EXPECT_NEAR(layer[P - c.radius].shift, 1.0, 1e-12);
    // Integer halving is intended on both sides of the comparison: radius 15 checks the point 7
    // away against cosine_ramp(7 / 15).
    EXPECT_NEAR(layer[P + c.radius / 2].shift, cosine_ramp(static_cast<double>(c.radius / 2) / static_cast<double>(c.radius)), 1e-12);
  }
}

// With no point protected, a lower shift can come only from the window hanging over the edge. The
// expected values equal (r + 2) / (2r + 2): 10 / 18 = 0.556 for radius 8 and 102 / 202 = 0.505 for
// radius 100. They stay above one half because the end point itself still counts.
TEST(SmoothControls, EndsOfTheLayerCountAsZeroShift) {
  struct Case {
    const char* name;
    double speed_ms;
    double first;
  } cases[] = {{"radius 8", 40.0, 0.556}, {"radius 100", 500.0, 0.505}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Control> layer(1000, Control{1.0, 1.0, 0.0});
    const std::vector<bool> guarded(1000, false);
    smooth_controls_range(layer, guarded, c.speed_ms, 0, layer.size());
    EXPECT_NEAR(layer.front().shift, c.first, 0.0006);
    EXPECT_NEAR(layer.back().shift, c.first, 0.0006);
    // Point 500 is further from either end than the largest radius, so the edges must not reach
    // it.
    EXPECT_NEAR(layer[500].shift, 1.0, 1e-12);
  }
}

TEST(SmoothControls, ProtectedNeighboursKeepCorrectionsAway) {
  // One corrected point among protected ones is gone after smoothing.
  std::vector<Control> single(100);
  // Everything starts protected, and only the corrected point is released below.
  std::vector<bool> guarded(100, true);
  single[50] = Control{1.5, 1.0, 300.0};
  guarded[50] = false;
  smooth_controls_range(single, guarded, 40.0, 0, single.size());
  for (std::size_t i = 0; i < single.size(); ++i) {
    if (i != 50) {
      EXPECT_EQ(single[i].shift, 0.0) << i;
    }
  }
  // Diluted by the window and faded by its protected neighbours one point away.
  EXPECT_LT(std::abs(single[50].shift), 0.01);
  // Smoothing changes the shift alone; wet and hz must come through exactly as they were set.
  EXPECT_EQ(single[50].wet, 1.0);
  EXPECT_EQ(single[50].hz, 300.0);

  // A long corrected run keeps its full shift in the middle and tapers over r points.
  std::vector<Control> run(400);
  std::vector<bool> flags(400, true);
  for (std::size_t i = 100; i < 300; ++i) {
    run[i] = Control{-1.0, 1.0, 200.0};
    flags[i] = false;
  }
  // At radius 8 the protected neighbours 99 and 300 still touch points 107 and 292, so the full
  // shift starts at 108 and ends at 291.
  smooth_controls_range(run, flags, 40.0, 0, run.size());
  EXPECT_EQ(run[99].shift, 0.0);
  EXPECT_EQ(run[300].shift, 0.0);
  for (std::size_t i = 108; i < 292; ++i) EXPECT_NEAR(run[i].shift, -1.0, 1e-12) << i;
  for (std::size_t i = 100; i < 108; ++i) {
    EXPECT_LT(std::abs(run[i].shift), std::abs(run[i + 1].shift)) << i;
    // Index 399 - i mirrors the left taper onto the right one: 100 pairs with 299 and 107 with
    // 292.
    EXPECT_LT(std::abs(run[399 - i].shift), std::abs(run[399 - i - 1].shift)) << i;
  }
}

TEST(SmoothControls, OnlyTheRangeChangesAndItReadsTheOriginalShifts) {
  std::vector<Control> layer(200);
  // The repeating shifts 0.0 to 0.6 make neighbours differ, so a window that read already smoothed
  // points would give other results than one reading the originals.
  for (std::size_t i = 0; i < layer.size(); ++i) layer[i] = Control{(i % 7) * 0.1, 0.5, 100.0 + i};
  const std::vector<bool> guarded(200, false);
  std::vector<Control> whole = layer;
  smooth_controls_range(whole, guarded, 40.0, 0, whole.size());
  std::vector<Control> part = layer;
  // Point 50 needs the original shifts of the points just before it. In the whole run those points
  // are rewritten too, so exact equality at 50 holds only if both runs read unsmoothed input.
  smooth_controls_range(part, guarded, 40.0, 50, 120);
  for (std::size_t i = 0; i < layer.size(); ++i) {
    const Control expected = i >= 50 && i < 120 ? whole[i] : layer[i];
    EXPECT_EQ(part[i], expected) << i;
    EXPECT_EQ(part[i].wet, 0.5);
    EXPECT_EQ(part[i].hz, 100.0 + i);
  }
  // A range past the end is cut at the layer.
  std::vector<Control> tail = layer;
  smooth_controls_range(tail, guarded, 40.0, 150, 10'000);
  for (std::size_t i = 150; i < layer.size(); ++i) EXPECT_EQ(tail[i], whole[i]) << i;
}

// ---- voiced bridges -------------------------------------------------------------------------

// Frames every 20 ms over 0 … 2 s at 200 + k Hz, confident.
std::vector<PitchFrame> rising_frames() {
  std::vector<PitchFrame> frames;
  // The index gives both time and pitch: frame 40 lies at 0.80 s with 240 Hz.
  for (int k = 0; k <= 100; ++k) frames.push_back({0.02 * k, 200.0 + k, 0.95});
  return frames;
}

TuningSettings with_overrides(std::vector<NoteOverride> overrides) {
  TuningSettings settings;
  settings.note_overrides = std::move(overrides);
  return settings;
}

TuningSettings with_amount(std::string id, double amount) {
  TuningSettings settings;
  settings.note_correction = {{std::move(id), amount}};
  return settings;
}

// Pitch and confidence are the same for all notes made here, so the cases differ only in id and
// times.
SungNote note(std::string id, double start, double end) {
  return SungNote{std::move(id), start, end, 57.0, 57, 0.95};
}

// Two seconds hold 400 steps of 5 ms, plus the point at time 0.
constexpr std::size_t CURVE = 401;  // 2 s

// The gap is the right note's start minus the left note's end. Up to 80 ms may be bridged, and an
// overlap of up to a microsecond is treated as rounding noise.
TEST(VoicedBridge, GapLimits) {
  const std::vector<PitchFrame> frames = rising_frames();
  struct Case {
    const char* name;
    double gap;
    bool bridged;
  } cases[] = {
      {"touching", 0.0, true},
      {"80 ms apart", 0.08, true},
      {"just under a microsecond of overlap", -0.0000009, true},
      {"just over a microsecond of overlap", -0.0000011, false},
      {"just over 80 ms", 0.0801, false},
      {"100 ms apart", 0.1, false},
      {"1 ms of overlap", -0.001, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SungNote left = note("a", 0.3, 0.8);
    const SungNote right = note("b", 0.8 + c.gap, 1.3);
    EXPECT_EQ(bridgeable_gap(left, right), c.bridged);
    if (c.gap < 0.0) continue;  // overlaps are about the gap rule only
    const auto bridge = voiced_bridge(left, right, frames, CURVE);
    ASSERT_EQ(bridge.has_value(), c.bridged);
    if (!bridge) continue;
    // The bridge reaches 30 ms into each note and its frames enclose it.
    EXPECT_NEAR(bridge->lo * CONTROL_SECONDS, 0.77, 0.0051);
    // The bounds are whole point indexes, so the tolerance is slightly more than one 5 ms step.
    EXPECT_NEAR(bridge->hi * CONTROL_SECONDS, 0.83 + c.gap, 0.0051);
    EXPECT_LE(bridge->frames.front().time_seconds, bridge->lo * CONTROL_SECONDS);
    EXPECT_GE(bridge->frames.back().time_seconds, bridge->hi * CONTROL_SECONDS);
    // The second frame from each end must lie inside the bridge, so the bridge carries a single
    // enclosing frame per side and no surplus ones.
    EXPECT_GT(bridge->frames[1].time_seconds, bridge->lo * CONTROL_SECONDS);
    EXPECT_LT(bridge->frames[bridge->frames.size() - 2].time_seconds, bridge->hi * CONTROL_SECONDS);
  }
}

TEST(VoicedBridge, AnOverlapOfExactlyAMicrosecondCountsAsTouching) {
  // Starting the right note at 0 makes the difference exactly -0.000001; sums around 0.8 would
  // round it to one side of the limit.
  EXPECT_TRUE(bridgeable_gap(note("a", 0.0, 0.000001), note("b", 0.0, 0.5)));
}

TEST(VoicedBridge, ReachIsAFifthOfAShortNote) {
  const std::vector<PitchFrame> frames = rising_frames();
  // Both notes last 100 ms, so a fifth is 20 ms and replaces the usual 30 ms: the bridge runs from
  // 0.78 to 0.82 s. A 500 ms note has a fifth of 100 ms, and there the 30 ms applies.
  const auto bridge = voiced_bridge(note("a", 0.7, 0.8), note("b", 0.8, 0.9), frames, CURVE);
  ASSERT_TRUE(bridge);
  EXPECT_NEAR(bridge->lo * CONTROL_SECONDS, 0.78, 0.0051);
  EXPECT_NEAR(bridge->hi * CONTROL_SECONDS, 0.82, 0.0051);
}

// The bridge spans 0.77 to 0.83 s, so frames 40 and 41, at 0.80 and 0.82 s, lie inside it.
// Spoiling just one of them must be enough to refuse the whole bridge.
TEST(VoicedBridge, RefusesBrokenVoicing) {
  struct Case {
    const char* name;
    void (*spoil)(std::vector<PitchFrame>&);
  } cases[] = {
      {"confidence 0.84", [](std::vector<PitchFrame>& f) { f[40].confidence = 0.84; }},
      {"missing frequency", [](std::vector<PitchFrame>& f) { f[41].frequency_hz.reset(); }},
      {"zero frequency", [](std::vector<PitchFrame>& f) { f[40].frequency_hz = 0.0; }},
      {"infinite frequency",
       [](std::vector<PitchFrame>& f) { f[40].frequency_hz = std::numeric_limits<double>::infinity(); }},
      {"a 40 ms hole", [](std::vector<PitchFrame>& f) { f.erase(f.begin() + 40); }},
      {"a two-semitone jump",
       [](std::vector<PitchFrame>& f) {
         for (std::size_t k = 41; k < f.size(); ++k) *f[k].frequency_hz *= std::exp2(2.0 / 12.0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PitchFrame> frames = rising_frames();
    // The unspoiled frames must join first; otherwise a refusal below would prove nothing about
    // the spoiled frame.
    ASSERT_TRUE(voiced_bridge(note("a", 0.3, 0.8), note("b", 0.8, 1.3), frames, CURVE));
    c.spoil(frames);
    EXPECT_FALSE(voiced_bridge(note("a", 0.3, 0.8), note("b", 0.8, 1.3), frames, CURVE));
  }
  // Confidence 0.85 is still voiced enough, and a 1.5-semitone step still joins.
  std::vector<PitchFrame> frames = rising_frames();
  frames[40].confidence = 0.85;
  // The later frames are all set to one pitch, leaving a single large step of 1.49 semitones, from
  // 240 Hz to about 261.6 Hz.
  for (std::size_t k = 41; k < frames.size(); ++k) *frames[k].frequency_hz = *frames[40].frequency_hz * std::exp2(1.49 / 12.0);
  EXPECT_TRUE(voiced_bridge(note("a", 0.3, 0.8), note("b", 0.8, 1.3), frames, CURVE));
}

TEST(VoicedBridge, NeedsFramesAndPointsBeyondItsEnd) {
  // The bridge ends at 0.83 s. A curve of 160 points stops at 0.795 s, and frames cut at 0.80 s
  // lack the one at 0.84 s that would enclose the end.
  const std::vector<PitchFrame> frames = rising_frames();
  // The curve ends before the bridge does.
  EXPECT_FALSE(voiced_bridge(note("a", 0.3, 0.8), note("b", 0.8, 1.3), frames, 160));
  // No frame at or after the bridge's end.
  const std::vector<PitchFrame> cut(frames.begin(), frames.begin() + 41);  // up to 0.80 s
  EXPECT_FALSE(voiced_bridge(note("a", 0.3, 0.8), note("b", 0.8, 1.3), cut, CURVE));
  EXPECT_FALSE(voiced_bridge(note("a", 0.3, 0.8), note("b", 0.8, 1.3), {}, CURVE));
}

// ---- voiced transitions ---------------------------------------------------------------------

struct Transition {
  std::vector<PitchFrame> frames = rising_frames();
  std::vector<SungNote> notes = {note("a", 0.3, 0.8), note("b", 0.8, 1.3)};
  std::vector<Control> curve = std::vector<Control>(CURVE);

  // Points 0 to 159 reach 0.795 s, just before the boundary at 0.8 s. The rest keep the default
  // shift of 0, so a bridge has to lead from 1 down to 0.
  Transition() {
    for (std::size_t i = 0; i < 160; ++i) curve[i] = Control{1.0, 1.0, 210.0};  // note a corrected
  }
};

TEST(VoicedTransitions, OffsetFollowsTheSmoothstepAndHzTheFrames) {
  Transition t;
  const std::vector<Control> before = t.curve;
  const auto bridge = voiced_bridge(t.notes[0], t.notes[1], t.frames, CURVE);
  ASSERT_TRUE(bridge);
  connect_voiced_transitions(t.curve, t.notes, t.frames, TuningSettings{}, std::nullopt);
  // The two end points are the anchors of the blend and keep their values; only the points
  // strictly between them are rewritten.
  EXPECT_EQ(t.curve[bridge->lo], before[bridge->lo]);
  EXPECT_EQ(t.curve[bridge->hi], before[bridge->hi]);
  for (std::size_t i = bridge->lo + 1; i < bridge->hi; ++i) {
    const double f = static_cast<double>(i - bridge->lo) / static_cast<double>(bridge->hi - bridge->lo);
    // The left offset is 1 and the right one 0, so the blend is 1 minus the smoothstep: halfway
    // across the bridge it is 0.5.
    EXPECT_NEAR(t.curve[i].shift, 1.0 - smoothstep(f), 1e-12) << i;
    EXPECT_EQ(t.curve[i].wet, 1.0);
    // The frames rise by 1 Hz every 20 ms from 200 Hz at time 0.
    EXPECT_NEAR(t.curve[i].hz, 200.0 + i * CONTROL_SECONDS / 0.02, 1e-9) << i;
  }
  for (std::size_t i = bridge->hi; i < CURVE; ++i) EXPECT_EQ(t.curve[i], before[i]) << i;
}

// Each case alone must stop the join, even though the notes touch and their frames are voiced.
TEST(VoicedTransitions, LeavesAloneWhatMustNotBeJoined) {
  NoteOverride unchanged{NoteOverride::Unchanged{"b"}};
  struct Case {
    const char* name;
    TuningSettings settings;
    std::optional<TimeRegion> region;
    bool flat = false;
  } cases[] = {
      {"right note unchanged", with_overrides({unchanged}), std::nullopt},
      {"left note at amount 0", with_amount("a", 0.0), std::nullopt},
      {"boundary after the region", TuningSettings{}, TimeRegion{0.0, 0.7}},
      {"boundary before the region", TuningSettings{}, TimeRegion{0.9, 2.0}},
      {"no offset on either side", TuningSettings{}, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Transition t;
    if (c.flat) {
      // A shift of 0.0009 counts as no offset, so there is nothing to blend and even hz must stay
      // as it was.
      for (Control& point : t.curve) point = Control{0.0009, 1.0, 210.0};
    }
    const std::vector<Control> before = t.curve;
    connect_voiced_transitions(t.curve, t.notes, t.frames, c.settings, c.region);
    EXPECT_EQ(t.curve, before);
  }
  // A note correction amount above 0 and a region holding the boundary still join.
  Transition t;
  const std::vector<Control> before = t.curve;
  // The region has no length and lies right on the boundary, which shows that both of its ends are
  // inclusive.
  connect_voiced_transitions(t.curve, t.notes, t.frames, with_amount("a", 0.5),
                             TimeRegion{0.8, 0.8});
  EXPECT_NE(t.curve, before);
}

// ---- reading a curve ------------------------------------------------------------------------

TEST(At, InterpolatesShiftAndWetButNeverHz) {
  // The points lie at 0, 5 and 10 ms. At 6.25 ms the index is 1.25, so the shift is 1 + 0.25 *
  // (-2) = 0.5. Past the last point the curve fades towards an implied zero point at 15 ms. Hz is
  // taken from one point instead of being blended, and a point with hz 0 defers to the next.
  const std::vector<Control> curve = {{0.0, 0.0, 0.0}, {1.0, 1.0, 200.0}, {-1.0, 1.0, 300.0}};
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double seconds;
    Control expected;
  } cases[] = {
      {"exactly at point 1", 0.005, {1.0, 1.0, 200.0}},
      {"exactly at point 0", 0.0, {0.0, 0.0, 200.0}},
      {"halfway from hz 0 to hz 200 takes 200", 0.0025, {0.5, 0.5, 200.0}},
      {"a quarter past point 1 keeps its hz", 0.00625, {0.5, 1.0, 200.0}},
      {"halfway past the last point fades to zero", 0.0125, {-0.5, 0.5, 300.0}},
      {"one step past the last point", 0.015, {0.0, 0.0, 0.0}},
      {"far past the end", 1.0e300, {0.0, 0.0, 0.0}},
      {"infinity", std::numeric_limits<double>::infinity(), {0.0, 0.0, 0.0}},
      {"negative time", -0.001, {0.0, 0.0, 0.0}},
      {"NaN", NaN, {0.0, 0.0, 0.0}},
  };
  // Times such as 1e300, infinity and NaN have no valid point index, so they must give silence
  // values rather than reach a conversion to an integer.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Control got = at(curve, c.seconds);
    EXPECT_NEAR(got.shift, c.expected.shift, 1e-9);
    EXPECT_NEAR(got.wet, c.expected.wet, 1e-9);
    EXPECT_EQ(got.hz, c.expected.hz);
  }
  // An empty curve has no point to read, even at time 0.
  EXPECT_EQ(at({}, 0.0), Control{});
}

}  // namespace
}  // namespace pelmora::tuning

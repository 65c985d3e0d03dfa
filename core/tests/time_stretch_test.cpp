/*
 * Checks time stretching from its smallest piece up to a finished change of note length. A map
 * from output frames to source frames drives the first tests: how it is interpolated, then how
 * follow_grains fills a buffer from it. Later tests cover similarity scores, the search for a
 * matching source position, voiced pitch across short dips and the cases refine_voice must leave
 * alone. The last test runs the whole path on synthesised singing and measures the result with the
 * pitch detector. Where frames must stay untouched, the output is prefilled with a marker value so
 * that a stray write shows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <numbers>
#include <vector>

#include "processing/note_timing.hpp"
#include "processing/pitch.hpp"
#include "processing/time_stretch.hpp"
#include "support/synth.hpp"

namespace pelmora::time_stretch {
namespace {

// A 200 Hz tone has a period of 240 frames at this rate and a 400 Hz tone one of 120; the tests
// below rely on both numbers.
constexpr std::uint32_t SR = 48000;

// Returns interleaved samples. The first channel has amplitude 0.3 and the others -0.2, so swapped
// channels show up. The second sine advances 0.37 radians per frame whatever hz is, so the sum
// does not simply repeat after one period of hz.
std::vector<float> tone(std::size_t frames, double hz, std::size_t channels = 1) {
  std::vector<float> samples(frames * channels);
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t c = 0; c < channels; ++c) {
      samples[f * channels + c] =
          static_cast<float>((c == 0 ? 0.3 : -0.2) * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(f) / SR) +
                             0.05 * std::sin(0.37 * static_cast<double>(f)));
    }
  }
  return samples;
}

// Before the first point and after the last the map continues with slope 1: t = 0 gives 300 - 100
// = 200, and t = 400 gives 500 + 100 = 600. Between points it interpolates, so 150 gives 325. Two
// points share t = 200, which makes a jump there, and the later one decides: 400, not 350.
TEST(MapAt, LinearInsideTranslatedOutside) {
  const std::vector<MapPoint> map = {{100, 300}, {200, 350}, {200, 400}, {300, 500}};
  struct Row {
    double t, src;
  };
  const Row rows[] = {{0, 200}, {100, 300}, {150, 325}, {200, 400}, {250, 450}, {400, 600}};
  for (const Row& row : rows) EXPECT_DOUBLE_EQ(map_at(map, row.t), row.src) << row.t;
}

// Both map points are 2000 frames ahead in the source, so output frame f must equal source frame f
// + 2000 exactly, with no rounding from overlapping grains. The map's end is exclusive: frame
// 19999 is written, frame 20000 keeps the marker 7.0, which lies outside the tone's range of
// ±0.35.
TEST(Render, PureTranslationCopiesTheSourceSampleForSample) {
  for (const std::size_t channels : {std::size_t{1}, std::size_t{2}}) {
    const std::vector<float> source = tone(30000, 183.0, channels);
    std::vector<float> output(source.size(), 7.0f);
    const std::vector<MapPoint> map = {{1000, 3000}, {20000, 22000}};
    const CancelFlag cancelled{false};
    ASSERT_TRUE(follow_grains(source, output, channels, SR, map, cancelled).ok());
    for (std::size_t f = 0; f < 30000; ++f) {
      for (std::size_t c = 0; c < channels; ++c) {
        const float want = f >= 1000 && f < 20000 ? source[(f + 2000) * channels + c] : 7.0f;
        ASSERT_EQ(output[f * channels + c], want) << "frame " << f << " channel " << c;
      }
    }
  }
}

// The map covers only 1.4 output frames. That is a success with no output, not an error, although
// its source side spans 300 frames.
TEST(Render, MapUnderTwoFramesWritesNothing) {
  const std::vector<float> source = tone(1000, 200.0);
  std::vector<float> output(1000, 7.0f);
  const std::vector<MapPoint> map = {{100, 500}, {101.4, 800}};
  const CancelFlag cancelled{false};
  ASSERT_TRUE(follow_grains(source, output, 1, SR, map, cancelled).ok());
  EXPECT_EQ(output, std::vector<float>(1000, 7.0f));
}

// A held note carried on by reading its steady stretch backwards: each grain still plays
// forwards, so the output keeps the tone's period instead of playing it reversed.
TEST(Render, BackwardsMapPlaysForwardGrainsAtTheSamePitch) {
  const double hz = 200.0;
  std::vector<float> source(48000);
  for (std::size_t f = 0; f < source.size(); ++f) {
    source[f] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(f) / SR));
  }
  // The map falls from source frame 30000 to 6000 over 24000 output frames, a slope of -1.
  std::vector<float> output(source.size(), 0.0f);
  const std::vector<MapPoint> map = {{0, 30000}, {24000, 6000}};
  const CancelFlag cancelled{false};
  ASSERT_TRUE(follow_grains(source, output, 1, SR, map, cancelled).ok());
  // Correlate one period ahead: a forward tone repeats itself after 240 frames.
  double same = 0.0;
  // Divides the correlation below, so the score is near 1 for a signal that repeats every 240
  // frames. The measured range stays 2000 frames inside both ends of the map.
  double power = 0.0;
  for (std::size_t f = 2000; f < 22000; ++f) {
    same += static_cast<double>(output[f]) * output[f + 240];
    power += static_cast<double>(output[f]) * output[f];
  }
  EXPECT_GT(power, 0.0);
  EXPECT_GT(same / power, 0.9);
}

// Silence has no energy to normalise by, so similarity returns nullopt instead of a number. With
// no score to compare, align returns the mapped position 2000 and not the natural continuation
// 2100. A window compared with itself scores 1.
TEST(Similarity, SilentReferenceGivesNoScoreAndAlignKeepsTheMap) {
  const std::vector<float> silence(4800, 0.0f);
  EXPECT_EQ(similarity(silence, 1, 100, 200, 480, 1), std::nullopt);
  EXPECT_EQ(align(silence, 1, SR, 2000, 2100, 480, std::nullopt), 2000);
  const std::vector<float> source = tone(4800, 200.0);
  EXPECT_NEAR(*similarity(source, 1, 1000, 1000, 480, 1), 1.0, 1e-12);
}

TEST(Align, EqualScoresChooseTheEarlierCandidate) {
  // A pure 400 Hz tone at 48 kHz repeats every 120 frames: candidates a period apart score
  // the same, and the search must settle on the lowest source frame among them.
  std::vector<float> source(9600);
  for (std::size_t f = 0; f < source.size(); ++f) {
    source[f] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * static_cast<double>(f) / 120.0));
  }
  const std::int64_t natural = 4860;
  const std::int64_t p = align(source, 1, SR, 4800, natural, 480, std::nullopt);
  // The difference is -480 here, four whole periods; the remainder of a negative multiple is also
  // 0.
  EXPECT_EQ((p - natural) % 120, 0) << "in phase with the natural continuation";
  // candidates run from 4800 − 480 = 4320; the first one in phase with 4860 is 4380
  EXPECT_EQ(p, 4380) << "the earliest in-phase candidate within the tolerance";
}

TEST(ContinuousVoicedPitch, BridgesOnlyShortConfidentDipsOnTheGlide) {
  using Track = std::vector<std::optional<pitch::Detection>>;
  // The outer frames, with clarity 0.98 and 0.96, count as voiced by themselves. The three between
  // them do not, and need the bridge to get a pitch.
  const Track dip = {pitch::Detection{300, 0.98}, pitch::Detection{305, 0.87}, pitch::Detection{310, 0.86},
                     pitch::Detection{315, 0.89}, pitch::Detection{320, 0.96}};
  // Swaps only the middle frame. When that breaks the bridge, its neighbours at 305 and 315 Hz are
  // lost too: a dip is bridged whole or not at all.
  const auto with_middle = [&](std::optional<pitch::Detection> middle) {
    Track t = dip;
    t[2] = middle;
    return t;
  };
  using Pitch = std::vector<std::optional<double>>;
  struct Row {
    const char* proves;
    Track track;
    double hop_seconds;
    Pitch pitch;
  };
  // Dip length is the number of weak frames times the hop: 3 × 5 ms = 15 ms is bridged, 3 × 10 ms
  // = 30 ms is not.
  const Row rows[] = {
      {"a 15 ms dip on the glide is bridged with its own frequencies", dip, 0.005, {300, 305, 310, 315, 320}},
      {"a missing detection breaks the bridge", with_middle(std::nullopt), 0.005,
       {300, std::nullopt, std::nullopt, std::nullopt, 320}},
      {"a detection of clarity 0.6 breaks it", with_middle(pitch::Detection{310, 0.6}), 0.005,
       {300, std::nullopt, std::nullopt, std::nullopt, 320}},
      {"an octave jump breaks it", with_middle(pitch::Detection{620, 0.86}), 0.005, {300, std::nullopt, std::nullopt, std::nullopt, 320}},
      {"a 30 ms dip is too long", dip, 0.010, {300, std::nullopt, std::nullopt, std::nullopt, 320}},
      {"a dip at the start has no voiced side before it", Track(dip.begin() + 1, dip.end()), 0.005,
       {std::nullopt, std::nullopt, std::nullopt, 320}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(continuous_voiced_pitch(row.track, row.hop_seconds), row.pitch) << row.proves;
  }
}

TEST(RefineVoice, LeavesTranslationsAndNoiseAsTheGrainsMadeThem) {
  constexpr std::uint32_t RATE = 16000;
  const std::vector<double> voiced = synth::sine(180.0, RATE, 16000, 0.4);
  std::vector<float> tone(voiced.begin(), voiced.end());
  std::vector<float> noise(16000);
  // A fixed seed gives the same noise on each run. The unsigned arithmetic wraps by definition,
  // and the scaling below keeps samples within ±0.005.
  std::uint32_t state = 7;
  for (float& v : noise) {
    state = state * 1664525u + 1013904223u;
    v = static_cast<float>((static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.01);
  }
  struct Row {
    const char* proves;
    const std::vector<float>* source;
    std::vector<MapPoint> map;
  };
  const Row rows[] = {
      {"a map that only translates", &tone, {{0, 1600}, {12000, 13600}}},
      {"noise under a stretching map", &noise, {{0, 0}, {6400, 4800}, {14400, 14400}}},
  };
  for (const Row& row : rows) {
    // The output starts as a constant that neither source resembles, so equality afterwards means
    // that nothing was written.
    std::vector<float> output(16000, 0.25f);
    const std::vector<float> before = output;
    const CancelFlag cancelled{false};
    ASSERT_TRUE(refine_voice(*row.source, output, 1, RATE, row.map, cancelled).ok()) << row.proves;
    EXPECT_EQ(output, before) << row.proves;
  }
}

// The median pitch the project's detector hears over [from, to) seconds of a mono buffer.
double heard_hz(const std::vector<float>& samples, std::uint32_t rate, double from, double to) {
  // Each window holds 2048 frames and starts 512 after the previous one; only windows that fit
  // before the end count. At 48000 Hz, 0.3 s gives about 25 of them.
  pitch::Detector detector(2048);
  std::vector<double> found;
  for (auto start = static_cast<std::size_t>(from * rate); start + 2048 <= static_cast<std::size_t>(to * rate);
       start += 512) {
    std::vector<double> window(samples.begin() + static_cast<std::ptrdiff_t>(start),
                               samples.begin() + static_cast<std::ptrdiff_t>(start + 2048));
    // Removes the window's constant offset before detection.
    double mean = 0.0;
    for (const double v : window) mean += v;
    for (double& v : window) v -= mean / 2048.0;
    if (const auto d = detector.detect(window, rate)) found.push_back(d->hz);
  }
  EXPECT_GT(found.size(), 10u);
  // EXPECT_GT does not leave the function, so an empty list must be caught before it is indexed.
  // The 0.0 returned makes the caller's comparison in cents fail as well.
  if (found.empty()) return 0.0;
  std::sort(found.begin(), found.end());
  return found[found.size() / 2];
}

// The note lasts from 1.0 to 2.0 s and is changed to 0.5 s and to 2.0 s. Listening stops 0.1 s
// short of the new end, at 1.4 s and 2.9 s, to keep the note's edges out of the median.
TEST(DurationChange, HalfAndDoubleKeepThePitchWithinFiveCents) {
  synth::Phrase phrase;
  phrase.notes = {synth::Note{1.0, 2.0, 57.0}};
  phrase.duration_seconds = 4.5;
  const synth::Audio audio = synth::render(phrase);
  const std::vector<float> source(audio.interleaved.begin(), audio.interleaved.end());
  const double sung = heard_hz(source, audio.sample_rate, 1.1, 1.9);

  for (const double length : {0.5, 2.0}) {
    std::vector<float> buffer = source;
    std::vector<TimingMove> moves;
    const std::vector<SungNote> notes = {SungNote{"n", 1.0, 2.0, 57.0, 57, 0.9}};
    const std::vector<NoteLength> lengths = {{"n", length}};
    const CancelFlag cancelled{false};
    ASSERT_TRUE(note_timing::apply_with_lengths(buffer, 1, audio.sample_rate, notes, {}, moves, cancelled, lengths).ok());
    // Without this check a call that changed nothing could pass, since untouched audio keeps its
    // pitch.
    EXPECT_NE(buffer, source) << length;
    const double played = heard_hz(buffer, audio.sample_rate, 1.1, 1.0 + length - 0.1);
    // 1200 × log2 of the frequency ratio is the distance in cents; 5 cents near 220 Hz is about
    // 0.6 Hz.
    EXPECT_LT(std::abs(1200.0 * std::log2(played / sung)), 5.0) << "length " << length << " s: " << played << " Hz against " << sung;
  }
}

}  // namespace
}  // namespace pelmora::time_stretch

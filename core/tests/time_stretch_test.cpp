#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "processing/time_stretch.hpp"

namespace pelmora::time_stretch {
namespace {

constexpr std::uint32_t SR = 48000;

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

TEST(MapAt, LinearInsideTranslatedOutside) {
  const std::vector<MapPoint> map = {{100, 300}, {200, 350}, {200, 400}, {300, 500}};
  struct Row {
    double t, src;
  };
  const Row rows[] = {{0, 200}, {100, 300}, {150, 325}, {200, 400}, {250, 450}, {400, 600}};
  for (const Row& row : rows) EXPECT_DOUBLE_EQ(map_at(map, row.t), row.src) << row.t;
}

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
  std::vector<float> output(source.size(), 0.0f);
  const std::vector<MapPoint> map = {{0, 30000}, {24000, 6000}};
  const CancelFlag cancelled{false};
  ASSERT_TRUE(follow_grains(source, output, 1, SR, map, cancelled).ok());
  // Correlate one period ahead: a forward tone repeats itself after 240 frames.
  double same = 0.0;
  double power = 0.0;
  for (std::size_t f = 2000; f < 22000; ++f) {
    same += static_cast<double>(output[f]) * output[f + 240];
    power += static_cast<double>(output[f]) * output[f];
  }
  EXPECT_GT(power, 0.0);
  EXPECT_GT(same / power, 0.9);
}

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
  EXPECT_EQ((p - natural) % 120, 0) << "in phase with the natural continuation";
  // candidates run from 4800 − 480 = 4320; the first one in phase with 4860 is 4380
  EXPECT_EQ(p, 4380) << "the earliest in-phase candidate within the tolerance";
}

}  // namespace
}  // namespace pelmora::time_stretch

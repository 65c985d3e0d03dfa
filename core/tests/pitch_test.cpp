#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "processing/pitch.hpp"
#include "support/synth.hpp"

namespace pelmora::pitch {
namespace {

std::vector<double> without_mean(std::vector<double> x) {
  const double mean = std::accumulate(x.begin(), x.end(), 0.0) / static_cast<double>(x.size());
  for (auto& v : x) v -= mean;
  return x;
}

TEST(Detector, AnswersSinesInRangeAndFoldsOrRefusesTheRest) {
  struct Case {
    const char* name;
    double hz;
    std::uint32_t rate;
    std::size_t window;
    double expected_hz;  // 0: nothing
  };
  const Case cases[] = {
      {"440 Hz at 44.1 kHz", 440, 44100, 2048, 440},
      {"61 Hz, just inside the floor", 61, 44100, 2048, 61},
      {"55 Hz has no candidate up to lag 735", 55, 44100, 2048, 0},
      {"1190 Hz, just inside the ceiling", 1190, 44100, 2048, 1190},
      {"1500 Hz answers the first period multiple past min_lag", 1500, 44100, 2048, 750},
      {"220 Hz at 8 kHz (W 512)", 220, 8000, 512, 220},
      {"300 Hz at 96 kHz (W 4096)", 300, 96000, 4096, 300},
      {"1000 Hz at 48 kHz", 1000, 48000, 2048, 1000},
  };
  for (const auto& c : cases) {
    Detector detector(c.window);
    const auto got = detector.detect(without_mean(synth::sine(c.hz, c.rate, c.window)), c.rate);
    if (c.expected_hz == 0) {
      EXPECT_FALSE(got.has_value()) << c.name;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_NEAR(got->hz, c.expected_hz, c.expected_hz * 0.002) << c.name;
    EXPECT_GT(got->clarity, 0.98) << c.name;
    EXPECT_LE(got->clarity, 1.0) << c.name;
  }
}

TEST(Detector, RefusesSilentAndNonFiniteWindows) {
  Detector detector(2048);
  const auto tone = without_mean(synth::sine(440, 44100, 2048));
  struct Case { const char* name; std::size_t at; double value; };
  const Case cases[] = {
      {"NaN sample", 700, std::numeric_limits<double>::quiet_NaN()},
      {"infinite sample", 3, std::numeric_limits<double>::infinity()},
      {"negative infinite sample", 2047, -std::numeric_limits<double>::infinity()},
  };
  for (const auto& c : cases) {
    auto x = tone;
    x[c.at] = c.value;
    EXPECT_FALSE(detector.detect(x, 44100).has_value()) << c.name;
  }
  EXPECT_FALSE(detector.detect(std::vector<double>(2048, 0.0), 44100).has_value());
  // The detector keeps nothing from call to call: the tone still answers after the refusals.
  EXPECT_TRUE(detector.detect(tone, 44100).has_value());
}

TEST(Detector, SilenceFloorIncludesAMeanSquareOfExactlyOneHundredThousandth) {
  // A quiet 440 Hz tone whose last sample is tuned so that the in-order sum of squares is
  // exactly 2048 × 1e-5: at the floor it is silence, a few ulps above it is a pitch.
  auto x = synth::sine(440, 44100, 2048, 0.004);
  const double target = 1e-5 * 2048.0;
  double prefix = -0.0;
  for (std::size_t i = 0; i + 1 < x.size(); ++i) prefix += x[i] * x[i];
  ASSERT_LT(prefix, target);
  double last = std::sqrt(target - prefix);
  auto energy = [&](double v) { return prefix + v * v; };
  while (energy(last) > target) last = std::nextafter(last, 0.0);
  while (energy(last) < target) last = std::nextafter(last, 1.0);
  ASSERT_EQ(energy(last) / 2048.0, 1e-5);
  x.back() = last;

  Detector detector(2048);
  EXPECT_FALSE(detector.detect(x, 44100).has_value());
  while (energy(x.back()) / 2048.0 <= 1e-5) x.back() = std::nextafter(x.back(), 1.0);
  const auto above = detector.detect(x, 44100);
  ASSERT_TRUE(above.has_value());
  EXPECT_NEAR(above->hz, 440, 2);
}

TEST(Detector, OctaveGuardMovesDownOnlyForAClearlyStrongerDoublePeriod) {
  // sin(ωt) + a·sin(ωt/2): the NSDF at the period is about (1 − a²)/(1 + a²) and about 1
  // at twice the period. a = 0.1 leaves the gap under 0.025 (440 Hz stays); a = 0.2 opens
  // it to about 0.08 (the octave below wins).
  struct Case { const char* name; double a; double expected_hz; };
  const Case cases[] = {
      {"weak subharmonic keeps the shorter period", 0.1, 440},
      {"strong subharmonic moves an octave down", 0.2, 220},
  };
  for (const auto& c : cases) {
    auto x = synth::sine(440, 44100, 2048, 0.5);
    const auto sub = synth::sine(220, 44100, 2048, 0.5 * c.a);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += sub[i];
    Detector detector(2048);
    const auto got = detector.detect(without_mean(x), 44100);
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_NEAR(got->hz, c.expected_hz, 1.0) << c.name;
  }
}

TEST(Detector, EveryAnsweredClarityLiesBetweenTheFloorAndOne) {
  // Sung phrases with vibrato, glides, formants and breath noise at several rates: whatever
  // the detector answers, the clarity contract holds.
  int answered = 0;
  for (std::uint32_t rate : {8000u, 22050u, 44100u, 96000u}) {
    synth::Phrase phrase;
    phrase.sample_rate = rate;
    phrase.breath_level = 0.01;
    phrase.notes = {{0.1, 0.6, 45, 0, 80, 6}, {0.6, 1.1, 57, 20, 0, 5}, {1.2, 1.6, 81, -30, 50, 5}};
    const auto audio = synth::render(phrase);
    std::size_t w = 1;
    while (w < rate / 25) w <<= 1;
    Detector detector(w);
    const std::size_t hop = static_cast<std::size_t>(std::llround(rate * 0.02));
    for (std::size_t start = 0; start + w <= audio.interleaved.size(); start += hop) {
      std::vector<double> window(audio.interleaved.begin() + static_cast<std::ptrdiff_t>(start),
                                 audio.interleaved.begin() + static_cast<std::ptrdiff_t>(start + w));
      const auto got = detector.detect(without_mean(window), rate);
      if (!got) continue;
      ++answered;
      EXPECT_GE(got->clarity, 0.85);
      EXPECT_LE(got->clarity, 1.0);
      EXPECT_GE(got->hz, 60.0);
      EXPECT_LE(got->hz, 1200.0);
    }
  }
  EXPECT_GT(answered, 100);
}

}  // namespace
}  // namespace pelmora::pitch

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <utility>
#include <vector>

#include "processing/tuning/section_render.hpp"
#include "processing/voice_shift.hpp"
#include "support/synth.hpp"
#include "support/voice_fixture.hpp"

namespace pelmora::tuning {
namespace {

using voice_fixture::Voice;

// The strongest count peaks of the all-pole envelope of a steady voiced span, in Hz, lowest
// first: linear prediction of order 2 + rate/1000 (the usual one pole pair per kilohertz) from
// the autocorrelation summed over Hann-windowed frames of the pre-emphasised signal. Summing
// over frames of several periods each keeps the envelope off single harmonics.
std::vector<double> formant_peaks(const std::vector<double>& mono, std::uint32_t rate,
                                  std::size_t count) {
  constexpr std::size_t FRAME = 2048;
  constexpr double PRE_EMPHASIS = 0.97;
  constexpr double LOWEST_HZ = 100.0, HIGHEST_HZ = 4000.0, GRID_HZ = 2.0;
  const std::size_t order = 2 + rate / 1000;
  std::vector<double> r(order + 1, 0.0);
  std::vector<double> frame(FRAME);
  for (std::size_t at = 1; at + FRAME <= mono.size(); at += FRAME / 2) {
    for (std::size_t i = 0; i < FRAME; ++i) {
      const double hann =
          0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(FRAME - 1));
      frame[i] = hann * (mono[at + i] - PRE_EMPHASIS * mono[at + i - 1]);
    }
    for (std::size_t lag = 0; lag <= order; ++lag)
      for (std::size_t i = 0; i + lag < FRAME; ++i) r[lag] += frame[i] * frame[i + lag];
  }
  // Levinson-Durbin: the predictor a (a[0] = 1) whose inverse filter whitens the span.
  std::vector<double> a(order + 1, 0.0);
  a[0] = 1.0;
  double error = r[0];
  for (std::size_t m = 1; m <= order; ++m) {
    double acc = r[m];
    for (std::size_t j = 1; j < m; ++j) acc += a[j] * r[m - j];
    const double k = -acc / error;
    const std::vector<double> previous = a;
    for (std::size_t j = 1; j < m; ++j) a[j] = previous[j] + k * previous[m - j];
    a[m] = k;
    error *= 1.0 - k * k;
  }
  auto level = [&](double hz) {
    std::complex<double> sum = 0.0;
    for (std::size_t j = 0; j <= order; ++j)
      sum += a[j] * std::polar(1.0, -2.0 * std::numbers::pi * hz * double(j) / double(rate));
    return 1.0 / std::norm(sum);
  };
  std::vector<std::pair<double, double>> peaks;  // level, Hz
  for (double hz = LOWEST_HZ + GRID_HZ; hz < HIGHEST_HZ; hz += GRID_HZ) {
    const double here = level(hz);
    if (here > level(hz - GRID_HZ) && here >= level(hz + GRID_HZ)) peaks.emplace_back(here, hz);
  }
  std::sort(peaks.begin(), peaks.end(), std::greater<>());
  std::vector<double> found;
  for (std::size_t i = 0; i < std::min(count, peaks.size()); ++i) found.push_back(peaks[i].second);
  std::sort(found.begin(), found.end());
  return found;
}

TEST(SectionRender, BlockSizesFollowTheRate) {
  struct Case {
    std::uint32_t rate;
    std::size_t control;
    std::uint32_t block, interval;
  };
  const Case cases[] = {{44100, 221, 7056, 882}, {48000, 240, 7680, 960}, {16000, 80, 2560, 320}};
  for (const auto& c : cases) {
    EXPECT_EQ(control_block(c.rate), c.control) << c.rate;
    EXPECT_EQ(engine_block(c.rate), c.block) << c.rate;
    EXPECT_EQ(engine_interval(c.rate), c.interval) << c.rate;
  }
}

TEST(SectionRender, StretchKeepsTheSpanLengthAndRepeatsExactly) {
  const Voice v = voice_fixture::voice(voice_fixture::held_note(2));
  const auto controls = voice_fixture::shift_curve(v, 0.8, 0.5, 2.0);
  CancelFlag cancel{false};
  struct Case {
    const char* name;
    std::size_t start, end;
  };
  const Case cases[] = {
      {"a span inside the recording", 12345, 70000},
      {"a span at time 0 reads controls before it as no shift", 0, 3000},
      {"a span shorter than one control block", 50000, 50100},
      {"zero frames", 40000, 40000},
  };
  for (const auto& c : cases) {
    for (const Formants formants : {Formants::Shift, Formants::Keep}) {
      const auto a = render_stretch(v.asset, v.analysis, controls, c.start, c.end, formants, cancel);
      const auto b = render_stretch(v.asset, v.analysis, controls, c.start, c.end, formants, cancel);
      ASSERT_TRUE(a.ok() && b.ok()) << c.name;
      EXPECT_EQ(a->size(), (c.end - c.start) * 2) << c.name;
      EXPECT_EQ(*a, *b) << c.name;
    }
  }
}

// The engine is causal: the first frames of a span come out of the blocks up to the one that
// brings them out, whatever the controls after it, so a warmed cell can stop there.
TEST(SectionRender, TheFirstFramesOfAStretchNeedOnlyTheBlocksThatBringThemOut) {
  const Voice v = voice_fixture::voice(voice_fixture::held_note(2));
  const auto controls = voice_fixture::shift_curve(v, 0.8, 0.5, 2.0);
  const std::size_t start = 12345;
  const std::size_t end = 70000;
  const std::size_t count = end - start;
  CancelFlag cancel{false};
  const StretchLatency latency = stretch_latency(2, v.asset.metadata.sample_rate_hz);
  EXPECT_GT(latency.total, latency.input);
  for (const Formants formants : {Formants::Shift, Formants::Keep}) {
    const auto whole = render_stretch(v.asset, v.analysis, controls, start, end, formants, cancel);
    ASSERT_TRUE(whole.ok());
    const auto all = stretch_blocks(v.analysis, controls, v.asset.metadata.sample_rate_hz, start, end, count, latency);
    for (const std::size_t kept : {std::size_t{0}, std::size_t{1}, std::size_t{20000}, count - 1, count}) {
      const auto blocks = stretch_blocks(v.analysis, controls, v.asset.metadata.sample_rate_hz, start, end, kept, latency);
      ASSERT_LE(blocks.size(), all.size()) << kept;
      EXPECT_TRUE(std::equal(blocks.begin(), blocks.end(), all.begin())) << kept;
      if (kept + 2000 < count) {
        EXPECT_LT(blocks.size(), all.size()) << kept;
      }
      // Shifting every control from 10 ms past the frame's stream position on changes none of
      // those blocks, though it changes the span's later ones.
      if (kept + 5000 < count) {
        const double from = double(start + kept + latency.total) / v.asset.metadata.sample_rate_hz + 0.01;
        auto later = controls;
        for (std::size_t i = std::size_t(from / CONTROL_SECONDS); i < later.size(); ++i) later[i].shift += 3.0;
        const auto rate = v.asset.metadata.sample_rate_hz;
        EXPECT_EQ(stretch_blocks(v.analysis, later, rate, start, end, kept, latency), blocks) << kept;
        EXPECT_NE(stretch_blocks(v.analysis, later, rate, start, end, count, latency), all) << kept;
      }
      const auto head = render_stretch_blocks(v.asset, start, end, blocks, latency, kept, formants, cancel);
      ASSERT_TRUE(head.ok()) << kept;
      EXPECT_TRUE(std::equal(head->begin(), head->end(), whole->begin(), whole->begin() + std::ptrdiff_t(kept * 2)) &&
                  head->size() == kept * 2)
          << kept;
    }
  }
}

TEST(SectionRender, AtZeroShiftTheStretchedSpanAlignsWithTheInput) {
  const Voice v = voice_fixture::voice(voice_fixture::held_note());
  const std::vector<Control> none(600);
  CancelFlag cancel{false};
  const std::size_t start = 20000;
  const std::size_t end = 90000;
  const auto out = render_stretch(v.asset, v.analysis, none, start, end, Formants::Shift, cancel);
  ASSERT_TRUE(out.ok());
  // Past the engine's start from silence, the best alignment is lag 0 and the residual is small.
  const std::size_t from = 10000;
  const std::size_t to = end - start - 1000;
  int best_lag = 99;
  double best = -1.0;
  for (int lag = -20; lag <= 20; ++lag) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += (*out)[i] * v.asset.samples[start + i + lag];
    if (sum > best) {
      best = sum;
      best_lag = lag;
    }
  }
  EXPECT_EQ(best_lag, 0);
  double diff = 0.0, power = 0.0;
  for (std::size_t i = from; i < to; ++i) {
    diff += std::pow((*out)[i] - v.asset.samples[start + i], 2);
    power += std::pow(v.asset.samples[start + i], 2);
  }
  EXPECT_LT(std::sqrt(diff / power), 0.01);
}

TEST(SectionRender, ShiftsASungToneToTheRequestedPitchEitherWay) {
  const Voice v = voice_fixture::voice(voice_fixture::held_note());
  const std::uint32_t rate = 44100;
  const auto source = voice_fixture::channel(v.asset.samples, 1, 0, rate * 7 / 10, rate * 19 / 10);
  const double source_hz = voice_fixture::detected_hz(source, rate);
  ASSERT_GT(source_hz, 0.0);
  CancelFlag cancel{false};
  for (const Formants formants : {Formants::Shift, Formants::Keep}) {
    for (const double shift : {1.0, -2.0}) {
      const auto controls = voice_fixture::shift_curve(v, shift, 0.0, 3.0);
      const auto out = render_section(v.asset, v.analysis, controls, 0, v.asset.samples.size(),
                                      formants, cancel);
      ASSERT_TRUE(out.ok());
      const auto body = voice_fixture::channel(*out, 1, 0, rate * 7 / 10, rate * 19 / 10);
      const double cents = 1200.0 * std::log2(voice_fixture::detected_hz(body, rate) / source_hz);
      EXPECT_NEAR(cents, 100.0 * shift, 5.0) << "formants kept " << (formants == Formants::Keep) << ", shift " << shift;
    }
  }
}

TEST(SectionRender, PreservingFormantsIsTheVoiceShifter) {
  const Voice v = voice_fixture::voice(voice_fixture::held_note(2));
  const auto controls = voice_fixture::shift_curve(v, -0.6, 0.3, 1.9);
  CancelFlag cancel{false};
  const auto section = render_section(v.asset, v.analysis, controls, 4410, 100000, Formants::Keep, cancel);
  const auto shifter = voice_shift::render(v.asset, v.analysis, controls, 4410, 100000, cancel);
  ASSERT_TRUE(section.ok() && shifter.ok());
  EXPECT_EQ(*section, *shifter);
}

TEST(SectionRender, KeepsTheVowelsFormantsOnlyWhenAsked) {
  // A low sung "e" (F1 400 Hz, F2 2100 Hz) a fifth up, ratio 1.498: harmonics 110 Hz apart
  // before and 165 Hz after sample both formants densely. The "a" (800 and 1150 Hz) is no
  // use here: at this prediction order its two formants merge into one peak.
  synth::Phrase phrase = voice_fixture::held_note();
  phrase.notes[0].midi = 45.0;
  phrase.vowel = synth::Vowel::E;
  const Voice v = voice_fixture::voice(phrase);
  const std::uint32_t rate = 44100;
  auto steady = [&](const std::vector<float>& samples) {
    return formant_peaks(voice_fixture::channel(samples, 1, 0, rate * 7 / 10, rate * 19 / 10), rate,
                         2);
  };
  const auto original = steady(v.asset.samples);
  ASSERT_EQ(original.size(), 2u);
  // The measure finds the singer's own formants (measured 428 and 2072 Hz; F1 leans toward
  // the 4th harmonic at 440 Hz).
  EXPECT_NEAR(original[0], 400.0, 50.0);
  EXPECT_NEAR(original[1], 2100.0, 210.0);
  // Measured ratios of F1 and F2 to the original's: kept 1.014 and 1.026; not kept 1.458 and
  // 1.512, close to the pitch ratio. Kept allows 10 % for the harmonics sampling the envelope at a
  // new spacing; not kept must move at least 30 %, well past that and short of the full fifth.
  const auto controls = voice_fixture::shift_curve(v, 7.0, 0.0, 3.0);
  CancelFlag cancel{false};
  for (const Formants formants : {Formants::Keep, Formants::Shift}) {
    const auto out = render_section(v.asset, v.analysis, controls, 0, v.asset.samples.size(),
                                    formants, cancel);
    ASSERT_TRUE(out.ok());
    const auto shifted = steady(*out);
    ASSERT_EQ(shifted.size(), 2u);
    for (std::size_t f = 0; f < 2; ++f) {
      const double ratio = shifted[f] / original[f];
      if (formants == Formants::Keep)
        EXPECT_NEAR(ratio, 1.0, 0.10) << "kept, F" << f + 1;
      else
        EXPECT_GT(ratio, 1.30) << "not kept, F" << f + 1;
    }
  }
}

}  // namespace
}  // namespace pelmora::tuning

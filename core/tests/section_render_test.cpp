#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "processing/section_render.hpp"
#include "processing/voice_shift.hpp"
#include "support/synth.hpp"
#include "support/voice_fixture.hpp"

namespace pelmora::tuning {
namespace {

using voice_fixture::Voice;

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
    for (const bool formants : {false, true}) {
      const auto a = render_stretch(v.asset, v.analysis, controls, c.start, c.end, formants, cancel);
      const auto b = render_stretch(v.asset, v.analysis, controls, c.start, c.end, formants, cancel);
      ASSERT_TRUE(a.ok() && b.ok()) << c.name;
      EXPECT_EQ(a->size(), (c.end - c.start) * 2) << c.name;
      EXPECT_EQ(*a, *b) << c.name;
    }
  }
}

TEST(SectionRender, AtZeroShiftTheStretchedSpanAlignsWithTheInput) {
  const Voice v = voice_fixture::voice(voice_fixture::held_note());
  const std::vector<Control> none(600);
  CancelFlag cancel{false};
  const std::size_t start = 20000;
  const std::size_t end = 90000;
  const auto out = render_stretch(v.asset, v.analysis, none, start, end, false, cancel);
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
  for (const bool preserve_formants : {false, true}) {
    for (const double shift : {1.0, -2.0}) {
      const auto controls = voice_fixture::shift_curve(v, shift, 0.0, 3.0);
      const auto out = render_section(v.asset, v.analysis, controls, 0, v.asset.samples.size(),
                                      preserve_formants, cancel);
      ASSERT_TRUE(out.ok());
      const auto body = voice_fixture::channel(*out, 1, 0, rate * 7 / 10, rate * 19 / 10);
      const double cents = 1200.0 * std::log2(voice_fixture::detected_hz(body, rate) / source_hz);
      EXPECT_NEAR(cents, 100.0 * shift, 5.0) << "formants " << preserve_formants << ", shift " << shift;
    }
  }
}

TEST(SectionRender, PreservingFormantsIsTheVoiceShifter) {
  const Voice v = voice_fixture::voice(voice_fixture::held_note(2));
  const auto controls = voice_fixture::shift_curve(v, -0.6, 0.3, 1.9);
  CancelFlag cancel{false};
  const auto section = render_section(v.asset, v.analysis, controls, 4410, 100000, true, cancel);
  const auto shifter = voice_shift::render(v.asset, v.analysis, controls, 4410, 100000, cancel);
  ASSERT_TRUE(section.ok() && shifter.ok());
  EXPECT_EQ(*section, *shifter);
}

}  // namespace
}  // namespace pelmora::tuning

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "processing/tuning/smoothing.hpp"
#include "processing/voice_shift.hpp"
#include "support/synth.hpp"
#include "support/voice_fixture.hpp"

namespace pelmora::voice_shift {
namespace {

using tuning::Control;
using voice_fixture::Voice;

PitchFrame frame(double t, std::optional<double> hz, double confidence = 0.95) {
  return PitchFrame{t, hz, confidence};
}

TEST(Frequency, InterpolatesCloseValidFramesAndRefusesJumpsAndStrays) {
  PitchAnalysis analysis;
  analysis.frames = {
      frame(0.00, 200.0), frame(0.02, 220.0),        // a close valid pair
      frame(0.04, 440.0),                            // an octave jump from 220
      frame(0.10, 300.0), frame(0.20, 330.0),        // valid but too far apart to join
      frame(0.30, 300.0, 0.79),                      // below the confidence floor
      frame(0.40, 50.0), frame(0.50, 1300.0),        // outside 60 … 1200 Hz
      frame(0.60, std::nan("")),
  };
  struct Case {
    const char* name;
    double t;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {"between a close valid pair: linear", 0.005, 205.0},
      {"on a frame: its own pair answers", 0.02, 220.0},
      {"across a ratio above 1.5: none", 0.03, std::nullopt},
      {"far pair, near the earlier frame", 0.11, 300.0},
      {"far pair, near the later frame", 0.19, 330.0},
      {"far pair, more than 12 ms from both", 0.15, std::nullopt},
      {"before the first frame, within 12 ms", -0.01, 200.0},
      {"after the last frame, beyond 12 ms", 0.70, std::nullopt},
      {"low confidence", 0.30, std::nullopt},
      {"below 60 Hz", 0.40, std::nullopt},
      {"above 1200 Hz", 0.50, std::nullopt},
      {"not a number", 0.60, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = frequency(analysis, c.t);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (got) {
      EXPECT_NEAR(*got, *c.expected, 1e-9) << c.name;
    }
  }
  EXPECT_FALSE(frequency(PitchAnalysis{}, 0.0).has_value());
}

// A 200 Hz voice-like wave at 44.1 kHz whose second harmonic is stronger than its first.
std::vector<double> harmonic_wave(std::size_t count) {
  std::vector<double> x(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double ph = 2.0 * M_PI * 200.0 * double(i) / 44100.0;
    x[i] = 0.5 * std::sin(ph) + 0.8 * std::sin(2.0 * ph + 0.3) + 0.2 * std::sin(3.0 * ph + 1.0);
  }
  return x;
}

TEST(PitchMarks, FollowTheSameWaveformPhaseCycleToCycle) {
  const auto mono = harmonic_wave(44100);
  const double period = 44100.0 / 200.0;
  const double first = peak(mono, 1000.0 + period / 2.0, period / 2.0, 1000.0, 40000.0);
  EXPECT_GE(first, 1000.0);
  EXPECT_LE(first, 1000.0 + period);
  EXPECT_GE(mono[std::size_t(std::round(first))], 0.9 * *std::max_element(mono.begin(), mono.end()));
  double last = first;
  for (int k = 0; k < 50; ++k) {
    // Never a harmonic's peak half a cycle on: always one whole period.
    const double next = next_mark(mono, last, period, period, 40000.0);
    EXPECT_NEAR(next - last, period, 0.6) << k;
    last = next;
  }
  EXPECT_DOUBLE_EQ(peak(mono, 500.5, 10.0, 600.0, 700.0), 500.5);  // empty window: the prediction
}

TEST(SynthesisMarks, ZeroShiftKeepsTheSourcePulsesAndAnyShiftHandsBackOntoThem) {
  std::vector<double> marks;
  for (int k = 0; k < 200; ++k) marks.push_back(1000.0 + 220.5 * k + 3.0 * std::sin(k * 0.7));
  const double hi = marks.back() + 100.0;
  const double fade = 882.0;
  std::vector<Control> flat(400, Control{0.0, 1.0, 200.0});
  const auto same = synthesis_marks(marks, flat, 44100.0, hi, fade);
  ASSERT_EQ(same.size(), marks.size() - 1);
  for (std::size_t q = 0; q < same.size(); ++q) EXPECT_DOUBLE_EQ(same[q], marks[q]) << q;

  for (const double shift : {1.0, -2.0, 0.3}) {
    std::vector<Control> shifted(400, Control{shift, 1.0, 200.0});
    const auto pulses = synthesis_marks(marks, shifted, 44100.0, hi, fade);
    // The sustained body runs at the requested ratio...
    const double ratio = double(pulses.size()) / double(marks.size() - 1);
    EXPECT_NEAR(ratio, std::exp2(shift / 12.0), 0.03) << shift;
    // ...and the release lands exactly on the recording's own pulses.
    for (std::size_t back = 1; back <= 3; ++back)
      EXPECT_NEAR(pulses[pulses.size() - back], marks[marks.size() - 1 - back], 1e-6) << shift;
  }
}


TEST(VoiceShift, LeavesAudioOutsideSynthesisRegionsUntouched) {
  const Voice v = voice_fixture::voice(voice_fixture::held_note(2));
  const std::uint32_t rate = 44100;
  // A shifted island in the middle of the held note.
  const auto controls = voice_fixture::shift_curve(v, 0.7, 1.0, 1.2);
  CancelFlag cancel{false};
  const std::size_t start = rate / 10;
  const std::size_t end = rate * 5 / 2;
  const auto out = render(v.asset, v.analysis, controls, start, end, cancel);
  ASSERT_TRUE(out.ok());
  ASSERT_EQ(out->size(), (end - start) * 2);
  const std::size_t before = std::size_t((1.0 - 0.05) * rate);  // guard 40 ms, a point's reach 5 ms
  const std::size_t after = std::size_t((1.2 + 0.005 + 0.005 + 0.04 + 0.001) * rate);
  std::size_t changed = 0;
  for (std::size_t f = start; f < end; ++f) {
    for (std::size_t c = 0; c < 2; ++c) {
      const float got = (*out)[(f - start) * 2 + c];
      const float dry = v.asset.samples[f * 2 + c];
      if (f < before || f >= after) {
        ASSERT_EQ(got, dry) << "frame " << f;
      } else if (got != dry) {
        ++changed;
      }
    }
  }
  EXPECT_GT(changed, std::size_t(0.15 * rate));
}

double energy(const std::vector<float>& x, std::size_t from, std::size_t to) {
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
  return sum;
}

TEST(VoiceShift, HandsBackOntoTheRecordingsOwnPulses) {
  const Voice v = voice_fixture::voice(voice_fixture::held_note());
  const std::size_t hop = 221;
  const std::size_t guard = 1764;
  CancelFlag cancel{false};
  for (const double shift : {-0.5, 0.3, 1.2}) {
    const auto controls = voice_fixture::shift_curve(v, shift, 0.5, 1.5);
    // The region ends one hop plus the guard after the last shifted hop.
    std::size_t last = 0;
    for (std::size_t i = 0; i < 2 * 44100; i += hop)
      if (std::abs(tuning::at(controls, double(i) / 44100.0).shift) > 0.0001) last = i;
    const std::size_t end = last + hop + guard;
    const auto out = render(v.asset, v.analysis, controls, 0, v.asset.samples.size(), cancel);
    ASSERT_TRUE(out.ok());
    std::vector<float> difference(out->size());
    for (std::size_t i = 0; i < out->size(); ++i) difference[i] = (*out)[i] - v.asset.samples[i];
    const std::size_t from = end - 882;  // the last 20 ms
    EXPECT_LT(energy(difference, from, end), 1e-3 * energy(v.asset.samples, from, end)) << shift;
    EXPECT_GT(energy(difference, 44100, 60000), 0.01 * energy(v.asset.samples, 44100, 60000)) << shift;
  }
}

TEST(VoiceShift, ShortNoteCrossfadesKeepItsBody) {
  // A4 on a dark vowel: a 10 ms window then spans several smooth cycles, so its energy says
  // what the crossfades did rather than how many pulses of a peaky wave it happens to hold.
  synth::Phrase phrase = voice_fixture::held_note();
  phrase.notes = {{0.5, 0.74, 69.0}};
  phrase.vowel = synth::Vowel::U;
  const Voice v = voice_fixture::voice(phrase);
  CancelFlag cancel{false};
  const std::size_t window = 441;  // 10 ms
  for (const double shift : {-0.7, -0.4, 0.4, 0.7}) {
    const auto controls = voice_fixture::shift_curve(v, shift, 0.0, 2.0);
    const auto out = render(v.asset, v.analysis, controls, 0, v.asset.samples.size(), cancel);
    ASSERT_TRUE(out.ok());
    // The windows of the note's first and last 30 ms.
    for (const double first : {0.5, 0.71}) {
      for (double t = first; t < first + 0.021; t += 0.005) {
        const auto from = std::size_t(t * 44100);
        const double source = energy(v.asset.samples, from, from + window);
        EXPECT_GT(energy(*out, from, from + window), 0.75 * source) << shift << " at " << t;
      }
    }
  }
}

TEST(VoiceShift, AHairlineShiftBarelyChangesTheWaveform) {
  // A short note: the requested shift itself moves the pulses by up to a quarter of the
  // note's extra phase, which over seconds of a bright voice would exceed the bound.
  synth::Phrase phrase = voice_fixture::held_note();
  phrase.notes = {{0.2, 0.6, 57.0}};
  phrase.breath_level = 0.0;  // noise has no pulses to follow: only the voice is compared
  Voice v = voice_fixture::voice(phrase);
  // The tracker a little off the true pulse spacing: the marks follow the waveform anyway.
  for (auto& f : v.analysis.frames)
    if (f.frequency_hz) *f.frequency_hz *= 1.008;
  CancelFlag cancel{false};
  for (const double shift : {0.00011, -0.00011}) {
    const auto controls = voice_fixture::shift_curve(v, shift, 0.0, 3.0);
    const auto out = render(v.asset, v.analysis, controls, 0, v.asset.samples.size(), cancel);
    ASSERT_TRUE(out.ok());
    double diff = 0.0, power = 0.0;
    for (std::size_t i = 0; i < out->size(); ++i) {
      diff += std::pow((*out)[i] - v.asset.samples[i], 2);
      power += std::pow(v.asset.samples[i], 2);
    }
    EXPECT_LT(std::sqrt(diff / power), 0.01) << shift;
    EXPECT_GT(diff, 0.0) << shift;  // it was synthesised, not skipped
  }
}

TEST(VoiceShift, UntrackableRegionsStayDry) {
  const std::uint32_t rate = 44100;
  AudioAsset asset;
  asset.metadata.sample_rate_hz = rate;
  asset.metadata.channels = 1;
  asset.mono = synth::sine(200.0, rate, rate / 2, 0.3);
  asset.samples.assign(asset.mono.begin(), asset.mono.end());
  asset.metadata.duration_seconds = 0.5;
  std::vector<Control> shifted(101, Control{1.0, 1.0, 200.0});
  CancelFlag cancel{false};

  struct Case {
    const char* name;
    std::vector<PitchFrame> frames;
    std::vector<Control> controls;
  };
  // Two valid frames an octave apart only 2 ms apart (0.1003 and 0.1023 s): every hop position
  // is voiced, but the frames between them are not. The first shifted hop is frame 6188 (controls from 0.145 s),
  // so its guard starts at frame 4424 (0.1003 s), inside that gap: the region has no period.
  std::vector<PitchFrame> gap;
  for (int i = 0; i <= 4; ++i) gap.push_back(frame(0.02 * i, 200.0));
  gap.push_back(frame(0.1003, 200.0));
  gap.push_back(frame(0.1023, 400.0));
  for (int i = 0; i < 20; ++i) gap.push_back(frame(0.1223 + 0.02 * i, 400.0));
  std::vector<Control> late(101, Control{});
  for (std::size_t i = 29; i < late.size(); ++i) late[i] = Control{1.0, 1.0, 400.0};
  const Case cases[] = {
      {"a voiced run shorter than 50 ms", {frame(0.200, 200.0), frame(0.220, 200.0)}, shifted},
      {"no frequency where the region starts", gap, late},
  };
  for (const auto& c : cases) {
    PitchAnalysis analysis;
    analysis.frames = c.frames;
    const auto out = render(asset, analysis, c.controls, 0, rate / 2, cancel);
    ASSERT_TRUE(out.ok()) << c.name;
    EXPECT_EQ(*out, asset.samples) << c.name;
  }
  PitchAnalysis gapped;
  gapped.frames = gap;
  EXPECT_FALSE(frequency(gapped, 4424.0 / rate).has_value());
}

// 6 s of stereo at 16 kHz with breaths (no voice) at 1.5–2.0 s and 3.5–4.0 s.
synth::Phrase breathing_phrase() {
  synth::Phrase phrase;
  phrase.notes = {{0.2, 0.9, 57.0}, {0.9, 1.5, 60.0, 0, 40.0}, {2.0, 3.5, 62.0, 20.0},
                  {4.0, 5.8, 59.0, -10.0, 30.0}};
  phrase.sample_rate = 16000;
  phrase.channels = 2;
  phrase.duration_seconds = 6.0;
  phrase.breath_level = 0.01;
  return phrase;
}

// The regions' samples one after another, as a render copies them out.
std::vector<float> joined(const CachedRender& r) {
  std::size_t size = 0;
  for (const CachedRegion& region : r.regions) size += region.samples->size();
  std::vector<float> out(size);
  copy_regions(r.regions, out);
  return out;
}

TEST(VoicedRegionCache, JoinsIntoExactlyTheWholeSectionRender) {
  const Voice v = voice_fixture::voice(breathing_phrase());
  const std::size_t frames = v.asset.samples.size() / 2;
  auto controls = voice_fixture::shift_curve(v, 0.6, 0.0, 7.0);
  for (std::size_t i = 0; i < controls.size(); ++i) controls[i].shift *= std::sin(0.01 * double(i));
  CancelFlag cancel{false};
  struct Case {
    const char* name;
    std::size_t start, end;
  };
  const Case cases[] = {
      {"whole recording", 0, frames},
      {"a section starting off the hop grid", 12345, frames - 777},
      {"a section inside one breath", 25000, 31000},
  };
  for (const auto& c : cases) {
    const auto whole = render(v.asset, v.analysis, controls, c.start, c.end, cancel);
    const auto cached = render_cached(v.asset, v.analysis, controls, c.start, c.end, {}, cancel);
    ASSERT_TRUE(whole.ok() && cached.ok()) << c.name;
    EXPECT_EQ(joined(*cached), *whole) << c.name;
    EXPECT_DOUBLE_EQ(cached->processed_seconds, double(c.end - c.start) / 16000.0) << c.name;
    ASSERT_FALSE(cached->regions.empty()) << c.name;
    EXPECT_EQ(cached->regions.front().start, c.start) << c.name;
    EXPECT_EQ(cached->regions.back().end, c.end) << c.name;
    for (std::size_t r = 1; r < cached->regions.size(); ++r)
      EXPECT_EQ(cached->regions[r].start, cached->regions[r - 1].end) << c.name;
    // Any frames of it copied alone are those frames of the whole.
    const std::size_t third = c.start + (c.end - c.start) / 3;
    const std::size_t half = c.start + (c.end - c.start) / 2;
    std::vector<std::pair<std::size_t, std::size_t>> parts{{c.start, c.start + 1}, {third, half}, {c.end - 5, c.end}};
    // Across the meeting of two regions, where one's copy stops and the next one's starts.
    if (cached->regions.size() > 1) parts.emplace_back(cached->regions[1].start - 3, cached->regions[1].start + 3);
    for (const auto& [from, to] : parts) {
      std::vector<float> part((to - from) * 2);
      copy_regions_part(cached->regions, 2, from, to, part);
      EXPECT_TRUE(std::equal(part.begin(), part.end(), whole->begin() + std::ptrdiff_t((from - c.start) * 2)))
          << c.name << " from " << from;
    }

    // Offered back unchanged: nothing is processed and every sample is the same.
    const auto again = render_cached(v.asset, v.analysis, controls, c.start, c.end, cached->regions, cancel);
    ASSERT_TRUE(again.ok()) << c.name;
    EXPECT_EQ(joined(*again), *whole) << c.name;
    EXPECT_EQ(again->processed_seconds, 0.0) << c.name;
  }
  const auto empty = render_cached(v.asset, v.analysis, controls, 500, 500, {}, cancel);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->regions.empty());
}

TEST(VoicedRegionCache, AnEditReRendersOnlyTheRegionsItTouches) {
  const Voice v = voice_fixture::voice(breathing_phrase());
  const std::size_t frames = v.asset.samples.size() / 2;
  const auto before = voice_fixture::shift_curve(v, 0.5, 0.0, 7.0);
  auto after = before;
  for (std::size_t i = 450; i < 550; ++i) after[i].shift = -0.8;  // 2.25 … 2.75 s
  CancelFlag cancel{false};
  const auto first = render_cached(v.asset, v.analysis, before, 0, frames, {}, cancel);
  ASSERT_TRUE(first.ok());
  const auto second = render_cached(v.asset, v.analysis, after, 0, frames, first->regions, cancel);
  ASSERT_TRUE(second.ok());
  EXPECT_LT(second->processed_seconds, 2.1);
  EXPECT_GT(second->processed_seconds, 0.5);
  const auto whole = render(v.asset, v.analysis, after, 0, frames, cancel);
  ASSERT_TRUE(whole.ok());
  const std::vector<float> samples = joined(*second);
  EXPECT_EQ(samples, *whole);
  // The breaths stay the recording itself.
  for (const auto& [from, to] : {std::pair{1.55, 1.95}, std::pair{3.55, 3.95}})
    for (auto f = std::size_t(from * 16000); f < std::size_t(to * 16000); ++f)
      for (std::size_t c = 0; c < 2; ++c) ASSERT_EQ(samples[f * 2 + c], v.asset.samples[f * 2 + c]) << f;
}

}  // namespace
}  // namespace pelmora::voice_shift

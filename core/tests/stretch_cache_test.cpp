#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "processing/stretch_cache.hpp"
#include "support/synth.hpp"
#include "support/voice_fixture.hpp"

namespace pelmora::stretch_cache {
namespace {

using tuning::Formants;
using voice_fixture::Voice;

// 5 s of stereo at 16 kHz: three cells.
Voice five_seconds() {
  synth::Phrase phrase;
  phrase.notes = {{0.2, 1.6, 57.0, 0, 30.0}, {1.6, 3.0, 60.0}, {3.3, 4.8, 59.0, 15.0}};
  phrase.sample_rate = 16000;
  phrase.channels = 2;
  phrase.duration_seconds = 5.0;
  return voice_fixture::voice(phrase);
}

TEST(StretchCache, CellsDependOnlyOnTheSectionBounds) {
  const Voice v = five_seconds();
  const auto controls = voice_fixture::shift_curve(v, 0.5, 0.0, 6.0);
  CancelFlag cancel{false};
  const auto out = render(v.asset, v.analysis, controls, 0, 80000, Formants::Shift, {}, cancel);
  ASSERT_TRUE(out.ok());
  ASSERT_EQ(out->regions.size(), 3u);
  const Region& second = out->regions[1];
  EXPECT_EQ(second.start, 31360u);
  EXPECT_EQ(second.end, 64640u);
  EXPECT_EQ(second.context_start, 21760u);
  EXPECT_EQ(second.context_end, 74240u);
  EXPECT_EQ(out->regions[0].start, 0u);
  EXPECT_EQ(out->regions[2].end, 80000u);
  EXPECT_EQ(out->stats.sections, 3u);
  EXPECT_EQ(out->stats.reused_sections, 0u);

  // A section shorter than a cell is one cell, kept and warmed over exactly the section, with
  // no crossfade: the output is the cell's own audio.
  const auto short_section = render(v.asset, v.analysis, controls, 20000, 45000, Formants::Keep, {}, cancel);
  ASSERT_TRUE(short_section.ok());
  ASSERT_EQ(short_section->regions.size(), 1u);
  const Region& only = short_section->regions[0];
  EXPECT_EQ(std::vector<std::size_t>({only.start, only.end, only.context_start, only.context_end}),
            std::vector<std::size_t>({20000, 45000, 20000, 45000}));
  EXPECT_EQ(short_section->samples, *only.samples);
  EXPECT_DOUBLE_EQ(short_section->stats.processed_seconds, 25000.0 / 16000.0);
}

TEST(StretchCache, CrossfadeWeightsSumToOne) {
  const Voice v = five_seconds();
  const auto controls = voice_fixture::shift_curve(v, 0.5, 0.0, 6.0);
  CancelFlag cancel{false};
  const auto first = render(v.asset, v.analysis, controls, 1000, 79000, Formants::Shift, {}, cancel);
  ASSERT_TRUE(first.ok());
  // The same cells with every sample 1: the output is then the sum of the weights.
  auto ones = first->regions;
  for (Region& r : ones) r.samples = std::make_shared<const std::vector<float>>(r.samples->size(), 1.0f);
  const auto weights = render(v.asset, v.analysis, controls, 1000, 79000, Formants::Shift, ones, cancel);
  ASSERT_TRUE(weights.ok());
  EXPECT_EQ(weights->stats.reused_sections, 3u);
  for (const float w : weights->samples) ASSERT_NEAR(w, 1.0f, 1e-6f);
  // Wherever only one cell contributes, the output is that cell's audio exactly.
  for (const Region& r : first->regions)
    for (std::size_t f = r.start; f < r.end; ++f) {
      const bool shared = std::any_of(first->regions.begin(), first->regions.end(), [&](const Region& o) {
        return &o != &r && f >= o.start && f < o.end;
      });
      if (shared) continue;
      for (std::size_t c = 0; c < 2; ++c)
        ASSERT_EQ(first->samples[(f - 1000) * 2 + c], (*r.samples)[(f - r.start) * 2 + c]) << f;
    }
}

TEST(StretchCache, AnyFramesOfTheJoinAloneAreThoseOfTheWhole) {
  const Voice v = five_seconds();
  const auto controls = voice_fixture::shift_curve(v, 0.5, 0.0, 6.0);
  CancelFlag cancel{false};
  const auto whole = render(v.asset, v.analysis, controls, 1000, 79000, Formants::Shift, {}, cancel);
  ASSERT_TRUE(whole.ok());
  ASSERT_EQ(whole->regions.size(), 3u);
  struct Case {
    const char* name;
    std::size_t from, to;
  };
  // Cells meet at 33000 and 65000, their crossfades 640 frames each side.
  const Case cases[] = {
      {"all of it", 1000, 79000},
      {"the first frame", 1000, 1001},
      {"across a crossfade", 32000, 34000},
      {"inside a crossfade", 32800, 32900},
      {"one cell's middle", 40000, 50000},
      {"the last frames", 78990, 79000},
  };
  for (const auto& c : cases) {
    std::vector<float> part((c.to - c.from) * 2, 7.0f);  // whatever it held before
    join_part(whole->regions, 1000, 79000, 16000, 2, c.from, c.to, part);
    const auto first = whole->samples.begin() + std::ptrdiff_t((c.from - 1000) * 2);
    EXPECT_EQ(part, std::vector<float>(first, first + std::ptrdiff_t(part.size()))) << c.name;
  }
}

TEST(StretchCache, ReusesExactlyTheCellsWhoseControlsAndSettingsAreUnchanged) {
  const Voice v = five_seconds();
  const auto controls = voice_fixture::shift_curve(v, 0.5, 0.0, 6.0);
  CancelFlag cancel{false};
  const auto first = render(v.asset, v.analysis, controls, 0, 80000, Formants::Shift, {}, cancel);
  ASSERT_TRUE(first.ok());

  const auto again = render(v.asset, v.analysis, controls, 0, 80000, Formants::Shift, first->regions, cancel);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->stats.reused_sections, 3u);
  EXPECT_EQ(again->stats.processed_seconds, 0.0);
  EXPECT_EQ(again->samples, first->samples);

  // An edit at 0.3 … 0.9 s reaches only the first cell's window (the second's starts at its
  // warm-up, 1.36 s, less the 0.4 s guard).
  auto edited = controls;
  for (std::size_t i = 60; i < 180; ++i) edited[i].shift = -1.0;
  const auto after = render(v.asset, v.analysis, edited, 0, 80000, Formants::Shift, first->regions, cancel);
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after->stats.reused_sections, 2u);
  EXPECT_NE(after->regions[0].samples, first->regions[0].samples);
  EXPECT_EQ(after->regions[2].samples, first->regions[2].samples);  // shared, not copied
  // A reused cell is what a fresh render of it gives, and so is the whole output.
  const auto fresh = render(v.asset, v.analysis, edited, 0, 80000, Formants::Shift, {}, cancel);
  ASSERT_TRUE(fresh.ok());
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(*after->regions[i].samples, *fresh->regions[i].samples) << i;
  EXPECT_EQ(after->samples, fresh->samples);

  // An edit at 2.5 … 2.7 s starts in the first cell's trailing warm-up, after the block that
  // brought out its last kept frame: that cell is still shared, the second is rendered anew,
  // and the whole output is still what a render without any earlier cells gives.
  auto late = controls;
  for (std::size_t i = 500; i < 540; ++i) late[i].shift = -1.0;
  const auto warm_edit = render(v.asset, v.analysis, late, 0, 80000, Formants::Shift, first->regions, cancel);
  const auto warm_fresh = render(v.asset, v.analysis, late, 0, 80000, Formants::Shift, {}, cancel);
  ASSERT_TRUE(warm_edit.ok() && warm_fresh.ok());
  EXPECT_LT(double(first->regions[0].end) / 16000.0, 2.5);
  EXPECT_GT(double(first->regions[0].context_end) / 16000.0, 2.5);
  EXPECT_EQ(warm_edit->regions[0].samples, first->regions[0].samples);
  EXPECT_NE(warm_edit->regions[1].samples, first->regions[1].samples);
  EXPECT_EQ(warm_edit->stats.reused_sections, 2u);
  EXPECT_EQ(warm_edit->samples, warm_fresh->samples);

  // The same spans and controls with the other formant setting are not reused.
  const auto formants = render(v.asset, v.analysis, controls, 0, 80000, Formants::Keep, first->regions, cancel);
  ASSERT_TRUE(formants.ok());
  EXPECT_EQ(formants->stats.reused_sections, 0u);
}

}  // namespace
}  // namespace pelmora::stretch_cache

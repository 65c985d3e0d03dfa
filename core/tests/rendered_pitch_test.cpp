/*
 * Renders short synthetic tones to WAV bytes in memory and checks two readers of such bytes. The
 * loudest-channel reader must pick the same channel and give the same samples as a full import,
 * and the change finder must report differing audio as joined blocks of 256 frames. Both tests go
 * from tones through render_wav, so the real writer's gain and rounding are part of what is
 * compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "processing/common/wav_write.hpp"
#include "processing/import.hpp"
#include "processing/tuning/rendered_pitch.hpp"
#include "support/synth.hpp"

namespace pelmora::tuning {
namespace {

std::vector<std::uint8_t> render_wav(const std::vector<float>& samples, std::uint16_t channels, float gain = 1.0f) {
  CancelFlag cancel{false};
  auto wav = wav_write::write_render_wav(samples, channels, 44100, gain, "tune_audio", cancel);
  EXPECT_TRUE(wav.ok());
  return std::move(wav).value();
}

// Two tones of their own levels, interleaved when there are two.
std::vector<float> tones(std::size_t frames, std::vector<float> levels) {
  // Sample c of frame f lands at index f * channels + c. The second channel has twice the
  // frequency of the first, so equal levels alone don't give equal energies.
  std::vector<float> out;
  for (std::size_t f = 0; f < frames; ++f)
    for (std::size_t c = 0; c < levels.size(); ++c)
      out.push_back(levels[c] * static_cast<float>(std::sin(0.05 * double(f) * double(c + 1))));
  return out;
}

TEST(RenderedChannel, ReadsTheWavAsTheImportDoes) {
  struct Case { const char* name; std::vector<float> levels; float gain; };
  const Case cases[] = {
      {"mono", {0.5f}, 1.0f},
      {"left louder", {0.9f, 0.3f}, 1.0f},
      {"right louder, turned down", {0.3f, 1.2f}, 0.8f},
      // Equal energies take the later channel; the gain rounds both the same.
      {"equal", {0.6f, 0.6f}, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto channels = static_cast<std::uint16_t>(c.levels.size());
    std::vector<float> samples = tones(3000, c.levels);
    // Copying left over right makes the energies exactly equal, which the tie case needs.
    if (c.levels.size() == 2 && c.levels[0] == c.levels[1])
      for (std::size_t f = 0; f < 3000; ++f) samples[2 * f + 1] = samples[2 * f];
    const auto wav = render_wav(samples, channels, c.gain);
    CancelFlag cancel{false};
    auto imported = import::decode(wav, "corrected.wav", cancel);
    ASSERT_TRUE(imported.ok());
    const import::Pcm24Channel read = loudest_rendered_channel(wav, channels);
    // Stops before the loop below could index past the shorter of the two.
    ASSERT_EQ(read.size(), imported->mono.size());
    for (std::size_t i = 0; i < read.size(); ++i) ASSERT_EQ(read[i], imported->mono[i]) << i;
    // With >= a tie gives channel 1, matching the import; mono gives 0.
    const std::size_t loudest = channels == 2 && c.levels[1] >= c.levels[0] ? 1 : 0;
    EXPECT_EQ(read.channel, loudest);
  }
}

TEST(RenderedChannel, ChangedFramesAreTheBlocksWhereTheBytesDiffer) {
  const std::vector<float> before = tones(2000, {0.5f, 0.4f});
  struct Case { const char* name; std::vector<std::size_t> frames; std::vector<analysis::Span> spans; };
  const Case cases[] = {
      {"nothing", {}, {}},
      {"the first frame", {0}, {{0, 256}}},
      {"two frames of one block", {300, 500}, {{256, 512}}},
      {"neighbouring blocks join", {511, 512}, {{256, 768}}},
      {"the last, short block", {1999}, {{1792, 2000}}},
      {"apart", {10, 1000}, {{0, 256}, {768, 1024}}},
  };
  for (const auto& c : cases) {
    std::vector<float> after = before;
    // Frame 300 changes sample 601; 300 / 256 is block 1, hence the span 256 to 512.
    for (std::size_t f : c.frames) after[2 * f + 1] += 0.01f;  // the right channel only
    EXPECT_EQ(changed_frames(render_wav(before, 2), render_wav(after, 2), 2), c.spans) << c.name;
  }
  // Another length is other audio everywhere.
  const std::vector<float> longer = tones(2001, {0.5f, 0.4f});
  EXPECT_EQ(changed_frames(render_wav(before, 2), render_wav(longer, 2), 2),
            (std::vector<analysis::Span>{{0, 2001}}));
}

}  // namespace
}  // namespace pelmora::tuning

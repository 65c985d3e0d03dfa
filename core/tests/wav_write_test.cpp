/*
 * Pins the 24-bit WAV writer down to single bytes and codes. The tests start at the header and the
 * rounding of one sample, go on to a round trip through the import, and then cover refusals,
 * cancelling, patching and the peak guard. Successful writes mostly go through one helper, so its
 * output serves both as the input of a patch and as the result the patch must equal. Expected
 * values are exact, except in the round trip, where rounding to 24 bits allows a small difference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "processing/common/wav_write.hpp"
#include "processing/import.hpp"

namespace pelmora::wav_write {
namespace {

// Uses EXPECT and an empty vector on failure because gtest's ASSERT macros return without a value,
// which a function with a result can't do. A caller that indexes the bytes must check their size
// first.
std::vector<std::uint8_t> written(const std::vector<float>& samples, std::uint16_t channels, std::uint32_t rate,
                                  float gain = 1.0f) {
  CancelFlag cancel{false};
  auto wav = write_render_wav(samples, channels, rate, gain, "tune_audio", cancel);
  EXPECT_TRUE(wav.ok());
  return wav.ok() ? *wav : std::vector<std::uint8_t>{};
}

TEST(WavWrite, MonoHeaderIsTheExtensibleFormByteForByte) {
  // Three frames at 44100 Hz: 9 data bytes, odd, and no pad byte after them.
  const std::vector<std::uint8_t> expected = {
      'R', 'I', 'F', 'F', 69, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',  //
      40, 0, 0, 0,                                                              // fmt length
      0xFE, 0xFF, 1, 0,                                                         // extensible, mono
      0x44, 0xAC, 0, 0,                                                         // 44100
      0xCC, 0x04, 0x02, 0,                                                      // 132300 bytes/s
      3, 0, 24, 0, 22, 0, 24, 0,                                                // align, bits, ext, valid
      1, 0, 0, 0,                                                               // mask
      0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71,
      'd', 'a', 't', 'a', 9, 0, 0, 0,                                           //
      0x00, 0x00, 0x00,                                                         // 0
      0xFF, 0xFF, 0x7F,                                                         // +1.0 → 8388607
      0x00, 0x00, 0x80,                                                         // −1.0 → −8388608
  };
  // The RIFF length counts what follows its own 8 bytes: a 68-byte header plus 9 data bytes is 77,
  // less 8 is 69. The two full-scale samples differ in size because 24-bit two's complement has
  // one more negative code than positive.
  EXPECT_EQ(written({0.0f, 1.0f, -1.0f}, 1, 44100), expected);
}

// The second shape of the header, with values that differ from the mono case so that a field fixed
// at its mono value would fail here.
TEST(WavWrite, StereoHeaderFieldsFollowChannelsAndRate) {
  const auto wav = written({0.5f, -0.5f, 0.25f, -0.25f}, 2, 48000);
  // Two frames of two 3-byte samples make 12 data bytes. This has to be an ASSERT, since the reads
  // below reach up to byte 73 and would run past a shorter vector.
  ASSERT_EQ(wav.size(), HEADER_BYTES + 12);
  // Joins four little-endian bytes. Each is widened before its shift, because a byte promoted to
  // int could overflow the sign bit when shifted by 24.
  const auto u32 = [&](std::size_t at) {
    return std::uint32_t(wav[at]) | std::uint32_t(wav[at + 1]) << 8 | std::uint32_t(wav[at + 2]) << 16 |
           std::uint32_t(wav[at + 3]) << 24;
  };
  EXPECT_EQ(u32(4), 72u);
  EXPECT_EQ(wav[22], 2);
  EXPECT_EQ(u32(24), 48000u);
  // 48000 frames a second times 2 channels times 3 bytes is 288000; the 6 bytes of one frame are
  // checked on their own at byte 32.
  EXPECT_EQ(u32(28), 288000u);
  EXPECT_EQ(wav[32], 6);
  // The channel mask has one bit per speaker: 1 + 2 for front left and front right, where the mono
  // file above has only bit 1.
  EXPECT_EQ(u32(40), 3u);
  EXPECT_EQ(u32(64), 12u);
  // 0.5 → 0x400000, −0.5 → 0xC00000
  EXPECT_EQ(std::vector<std::uint8_t>(wav.begin() + 68, wav.begin() + 74),
            (std::vector<std::uint8_t>{0x00, 0x00, 0x40, 0x00, 0x00, 0xC0}));
}

// The halves are the point of this table: rounding to even would give 2 for 2.5 and 0 for 0.5, and
// adding a half before truncating would go wrong on the negative side.
TEST(WavWrite, QuantizeRoundsHalvesAwayFromZeroAndClamps) {
  // A power of two, so multiplying by it only changes the exponent and a case such as 2.5 steps
  // reaches quantize as an exact half.
  constexpr float LSB = 1.0f / 8388608.0f;
  struct Case {
    const char* name;
    float sample;
    float gain;
    std::int32_t code;
  };
  // Floats between 2^22 and 2^23 lie 0.5 apart, so 8388606.5 is still exact and its neighbour
  // towards zero is 8388606.0. That makes the last case the closest possible one below the half.
  const Case cases[] = {
      {"half a step up rounds away from zero", 2.5f * LSB, 1.0f, 3},
      {"half a step down rounds away from zero", -2.5f * LSB, 1.0f, -3},
      {"just under half rounds toward zero", 2.49f * LSB, 1.0f, 2},
      {"full scale positive is the largest code", 1.0f, 1.0f, 8388607},
      {"full scale negative is the smallest code", -1.0f, 1.0f, -8388608},
      {"beyond full scale clamps", 3.0f, 1.0f, 8388607},
      {"an infinity clamps", -INFINITY, 1.0f, -8388608},
      {"a NaN is written as silence", NAN, 1.0f, 0},
      // In 32-bit float 1.2 × (0.999 / 1.2) is 0.999000013: exactly 8380219.5 steps, a half.
      {"the gain scales before rounding: 1.2 guarded to 0.999", 1.2f, 0.999f / 1.2f, 8380220},
      {"half scale", 0.5f, 1.0f, 4194304},
      {"half a step from silence rounds away from zero", 0.5f * LSB, 1.0f, 1},
      {"minus half a step from silence rounds away from zero", -0.5f * LSB, 1.0f, -1},
      {"a half just under the largest code rounds up to it", 8388606.5f * LSB, 1.0f, 8388607},
      {"a half just over the smallest code rounds down to it", -8388607.5f * LSB, 1.0f, -8388608},
      {"just under the largest code's half rounds down", std::nextafter(8388606.5f, 0.0f) * LSB, 1.0f, 8388606},
  };
  for (const auto& c : cases) EXPECT_EQ(quantize(c.sample, c.gain), c.code) << c.name;
}

TEST(WavWrite, TheImportReadsBackWhatWasWritten) {
  std::vector<float> samples;
  // An odd count of mono samples gives 3003 data bytes, so the import must also accept an odd data
  // chunk with no pad byte. The peak of 0.7 keeps clamping out of the comparison.
  for (int i = 0; i < 1001; ++i) samples.push_back(float(std::sin(i * 0.05) * 0.7));
  CancelFlag cancel{false};
  auto asset = import::decode(written(samples, 1, 22050), "corrected.wav", cancel);
  ASSERT_TRUE(asset.ok());
  EXPECT_EQ(asset->metadata.channels, 1);
  EXPECT_EQ(asset->metadata.sample_rate_hz, 22050u);
  EXPECT_EQ(asset->metadata.bit_depth, 24);
  ASSERT_EQ(asset->samples.size(), samples.size());
  // Rounding moves a sample by at most half a step, so one whole step of tolerance passes correct
  // output but not a sample that is off by several codes.
  for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_NEAR(asset->samples[i], samples[i], 1.0 / 8388608.0);
}

// Each row breaks one precondition: one or two channels, whole frames, and a rate above zero.
TEST(WavWrite, FailuresAreInternalUnderTheCallersOperationOrCancelled) {
  CancelFlag cancel{false};
  struct Case {
    const char* name;
    std::vector<float> samples;
    std::uint16_t channels;
    std::uint32_t rate;
  };
  const Case cases[] = {
      {"three channels", {0, 0, 0}, 3, 44100},
      {"no channels", {}, 0, 44100},
      {"a partial stereo frame", {0, 0, 0}, 2, 44100},
      {"rate 0", {0}, 1, 0},
  };
  for (const auto& c : cases) {
    // The operation name differs from the one the other tests pass, so a name fixed inside the
    // writer would not match the expected error.
    const auto wav = write_render_wav(c.samples, c.channels, c.rate, 1.0f, "preview_note", cancel);
    ASSERT_FALSE(wav.ok()) << c.name;
    EXPECT_EQ(wav.error(), AppError::internal("preview_note")) << c.name;
  }
  // The input is valid and only ten samples long, so the flag has to be looked at even when there
  // is hardly any work.
  CancelFlag cancelled{true};
  const auto wav = write_render_wav(std::vector<float>(10), 1, 44100, 1.0f, "tune_audio", cancelled);
  ASSERT_FALSE(wav.ok());
  EXPECT_EQ(wav.error(), AppError::cancelled());
}

// A patch must give the same bytes as writing the changed samples from scratch, header included.
// That equality is what lets a caller replace a full write with a patch.
TEST(WavWrite, APatchedFileIsTheFileOfThePatchedSamples) {
  // Stereo, long enough for a patch to span several cancel polls.
  std::vector<float> before;
  // Run positions and counts below are in interleaved samples, not frames. The run at 101
  // therefore starts on the second channel, in the middle of a frame.
  for (int i = 0; i < 40'000; ++i) before.push_back(float(std::sin(i * 0.01) * 0.8));
  struct Run {
    std::size_t first;
    std::size_t count;
  };
  struct Case {
    const char* name;
    std::vector<Run> runs;
  };
  const Case cases[] = {
      {"no patch", {}},
      {"the first sample", {{0, 1}}},
      {"the last samples", {{39'990, 10}}},
      {"two runs apart, one longer than a cancel poll", {{101, 20'000}, {30'000, 2}}},
      {"two runs that touch", {{10, 10}, {20, 10}}},
      {"the whole file", {{0, 40'000}}},
  };
  for (const float gain : {1.0f, 0.75f}) {
    // The earlier file is written at the same gain the patch uses; otherwise the samples outside
    // the runs would differ from a full write.
    const std::vector<std::uint8_t> earlier = written(before, 2, 44100, gain);
    for (const auto& c : cases) {
      std::vector<float> after = before;
      std::vector<SamplePatch> patches;
      for (const Run& run : c.runs) {
        // Changes both sign and level, yet stays within full scale: 0.8 becomes -0.3 and -0.8
        // becomes 0.5.
        for (std::size_t i = run.first; i < run.first + run.count; ++i) after[i] = -0.5f * before[i] + 0.1f;
        // The span looks into `after`, which must not be resized while the patches are in use.
        // Writing the next run's elements in place is fine.
        patches.push_back({run.first, std::span<const float>(after).subspan(run.first, run.count)});
      }
      CancelFlag cancel{false};
      const auto patched = patch_render_wav(earlier, patches, gain, cancel);
      ASSERT_TRUE(patched.ok()) << c.name;
      EXPECT_EQ(*patched, written(after, 2, 44100, gain)) << c.name << " at gain " << gain;
    }
  }
  CancelFlag cancelled{true};
  const std::vector<float> patch(4, 0.5f);
  const SamplePatch one{8, patch};
  const auto wav = patch_render_wav(written(before, 2, 44100), {&one, 1}, 1.0f, cancelled);
  ASSERT_FALSE(wav.ok());
  EXPECT_EQ(wav.error(), AppError::cancelled());
}

// The ceiling is 0.999: a peak up to it keeps gain 1, and a higher one gets the ceiling divided by
// the peak, so 1.998 gives 0.5.
TEST(WavWrite, TheGuardsGainIsThatOfTheLoudestPart) {
  struct Case {
    const char* name;
    std::vector<float> samples;
    float peak;
    float gain;
  };
  const float nan = std::nanf("");
  // The -0.5 is the ninth value, left over after a group of eight, so a loop that handled only
  // full groups would report 0.3.
  const Case cases[] = {
      {"silence", {0.0f, 0.0f}, 0.0f, 1.0f},
      {"a negative peak past the last full lane", {0.1f, 0.2f, 0.3f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, -0.5f}, 0.5f, 1.0f},
      {"exactly the ceiling", {0.999f}, 0.999f, 1.0f},
      {"over it", {0.2f, -1.998f}, 1.998f, 0.5f},
      {"a NaN counts for nothing", {nan, 0.25f}, 0.25f, 1.0f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(peak_of(c.samples), c.peak) << c.name;
    // Takes the expected peak rather than the measured one, so an error in peak_of doesn't also
    // show up as one in gain_for_peak. The last check covers the two combined.
    EXPECT_EQ(gain_for_peak(c.peak), c.gain) << c.name;
    EXPECT_EQ(peak_guard_gain(c.samples), c.gain) << c.name;
  }
}

}  // namespace
}  // namespace pelmora::wav_write

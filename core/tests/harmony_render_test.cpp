/*
 * Renders a harmony voice from a synthetic sung phrase and judges the finished WAV bytes by
 * decoding them again with the importer. The phrase is synthesised and analysed once per channel
 * layout and shared between the tests, which copy it before they change a sample or a frame. A
 * request carries the id of its analysis, so it is built from the same voice that is rendered. The
 * cached entry point runs twice, with the record of the first run given to the second, to tell
 * reuse from fresh work.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "processing/harmony/frames.hpp"
#include "processing/harmony/render.hpp"
#include "processing/import.hpp"
#include "processing/tuning/prepared_analysis.hpp"
#include "processing/tuning/settings.hpp"
#include "support/synth.hpp"
#include "support/voice_fixture.hpp"

namespace pelmora::harmony {
namespace {

using voice_fixture::Voice;

constexpr std::uint32_t RATE = 22050;

// A4 held, B4 straight after it (set to keep the note before in some requests), a rest, C#5.
synth::Phrase phrase(std::uint16_t channels) {
  synth::Phrase p;
  p.notes = {{0.3, 1.3, 69}, {1.3, 1.6, 71}, {2.2, 3.2, 73}};
  p.sample_rate = RATE;
  p.channels = channels;
  p.duration_seconds = 3.6;
  return p;
}

// The first call builds both voices, whichever is asked for, and later calls return the same
// objects. They are const because tests share them. Any count other than 1 gives the stereo voice.
const Voice& sung(std::uint16_t channels = 1) {
  static const Voice mono = voice_fixture::voice(phrase(1));
  static const Voice stereo = voice_fixture::voice(phrase(2));
  return channels == 1 ? mono : stereo;
}

// Steps count degrees of the A major scale, not semitones: with 2, A4 (69) goes to C#5 (73), four
// semitones up, but C#5 (73) goes to E5 (76), only three.
HarmonyRequest third_above(const Voice& v, std::int32_t steps = 2) {
  HarmonyRequest r;
  r.analysis_id = v.analysis.analysis_id;
  r.key = MusicalKey{PitchClass::A, Scale::Major};
  r.steps = steps;
  // This id has to name B4, the second note. Moved two steps on its own, B4 would sing D5 (74);
  // being held, it stays on the C#5 sung for A4.
  r.hold_notes = {"analysis-1-note-1"};
  return r;
}

AudioAsset decoded(std::vector<std::uint8_t> wav) {
  CancelFlag never{false};
  auto asset = import::decode(std::move(wav), "harmony.wav", never);
  EXPECT_TRUE(asset.ok());
  return asset.ok() ? std::move(asset).value() : AudioAsset{};
}

double sung_midi(const AudioAsset& audio, double from, double to) {
  const std::size_t channels = audio.metadata.channels;
  const std::vector<double> mono = voice_fixture::channel(audio.samples, channels, 0, std::size_t(from * RATE),
                                                          std::size_t(to * RATE));
  return tuning::midi(voice_fixture::detected_hz(mono, RATE));
}

TEST(harmony_render, EveryNoteBodySingsTheThirdAboveInAMajor) {
  const Voice& v = sung();
  CancelFlag never{false};
  auto wav = render(v.asset, v.analysis, third_above(v), nullptr, never);
  ASSERT_TRUE(wav.ok()) << wav.error().message;
  const AudioAsset out = decoded(std::move(wav).value());
  ASSERT_EQ(out.samples.size(), v.asset.samples.size());
  struct Body {
    const char* proves;
    double from;
    double to;
    double midi;
  };
  // The windows lie inside the notes, so a neighbour or a rest does not disturb the measured
  // pitch. The tolerance of 0.10 is a tenth of a semitone, enough to tell the held C#5 (73) from
  // the D5 (74) that B4 would get without the hold.
  const std::vector<Body> bodies = {
      {"a sustained A4 becomes C#5", 0.6, 1.1, 73},
      {"the kept B4 keeps singing C#5", 1.35, 1.55, 73},
      {"C#5 becomes E5", 2.5, 3.0, 76},
  };
  for (const Body& b : bodies) EXPECT_NEAR(sung_midi(out, b.from, b.to), b.midi, 0.10) << b.proves;
}

TEST(harmony_render, StepsAreBoundedByTwoOctaves) {
  const Voice& v = sung();
  CancelFlag never{false};
  // Two octaves are 14 steps of a seven-note scale, so 15 is the first refused on either side and
  // 14 the last accepted. Zero is refused as well, with the same message.
  for (std::int32_t steps : {0, 15, -15}) {
    const auto refused = render(v.asset, v.analysis, third_above(v, steps), nullptr, never);
    ASSERT_FALSE(refused.ok()) << steps;
    EXPECT_EQ(refused.error(), AppError::make(ErrorCode::InvalidInput, "render_harmony",
                                              "Choose a harmony interval up to two octaves away."));
  }
  for (std::int32_t steps : {14, -14}) EXPECT_TRUE(render(v.asset, v.analysis, third_above(v, steps), nullptr, never).ok()) << steps;

  // Only the asset id changes; the request still matches the analysis id, so the refusal has to
  // come from the recording.
  PitchAnalysis other = v.analysis;
  other.asset_id = "another recording";
  HarmonyRequest request = third_above(v);
  request.analysis_id = other.analysis_id;
  const auto wrong = render(v.asset, other, request, nullptr, never);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error(), AppError::make(ErrorCode::InvalidInput, "render_harmony",
                                          "The analysis does not belong to the loaded recording."));
}

TEST(harmony_render, ASecondRenderWithTheRecordReusesEverything) {
  const Voice& v = sung();
  CancelFlag never{false};
  const HarmonyRequest request = third_above(v);
  auto first = render_cached(v.asset, v.analysis, request, nullptr, Encoding::Pcm24, never, nullptr);
  ASSERT_TRUE(first.ok()) << first.error().message;
  // Without a section the reuse counts below would agree as 0 and 0 and prove nothing.
  ASSERT_GT(first->stats.sections, 0u);
  ASSERT_EQ(first->cache.holds.size(), 1u) << "the kept note is sustained";
  EXPECT_GT(first->cache.bytes(), 0u);

  auto second = render_cached(v.asset, v.analysis, request, nullptr, Encoding::Pcm24, never, &first->cache);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->wav, first->wav);
  EXPECT_EQ(second->stats.reused_sections, second->stats.sections);
  EXPECT_EQ(second->stats.sections, first->stats.sections);
  EXPECT_EQ(second->stats.processed_seconds, 0.0);
  ASSERT_EQ(second->cache.holds.size(), 1u);
  // Shared, not recomputed: a sustain run would have made buffers of its own.
  EXPECT_EQ(second->cache.holds[0].output, first->cache.holds[0].output);
  EXPECT_EQ(second->cache.holds[0].input, first->cache.holds[0].input);
  EXPECT_EQ(second->cache.regions.front().samples, first->cache.regions.front().samples);

  // Two copies of a usable record, each altered in one point: the analysis id or the fingerprint
  // of the prepared analysis. Either difference must make the renderer leave the record aside and
  // do the full work again.
  NativeCache other_analysis = first->cache;
  other_analysis.analysis_id = "analysis-2";
  NativeCache other_fingerprint = first->cache;
  // Cloned before the change, because the copied record still points to the first one's
  // preparation. Flipping the lowest bit is certain to give a different fingerprint.
  auto changed = std::make_shared<PreparedAnalysis>(*first->cache.prepared);
  changed->fingerprint ^= 1;
  other_fingerprint.prepared = changed;
  for (const NativeCache* ignored : {&other_analysis, &other_fingerprint}) {
    auto fresh = render_cached(v.asset, v.analysis, request, nullptr, Encoding::Pcm24, never, ignored);
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ(fresh->stats.reused_sections, 0u);
    EXPECT_EQ(fresh->stats.processed_seconds, first->stats.processed_seconds);
    EXPECT_EQ(fresh->wav, first->wav);
  }
}

TEST(harmony_render, ARepairedGuideIsPreparedAfreshNotReadWithTheLeadsPreparedAnalysis) {
  Voice v = sung();
  // The tracker followed the third harmonic for 60 ms in the middle of the held A4.
  for (std::size_t i = 40; i < 43; ++i) *v.analysis.frames[i].frequency_hz *= 3.0;
  // Guards the rest of the test: if the guide came back unchanged, its preparation would match the
  // lead's and the fingerprints below could not differ.
  ASSERT_NE(harmony_frames(v.analysis.frames, v.asset.mono, RATE), v.analysis.frames) << "the guide is repaired";
  const auto leads = tuning::prepare_analysis(v.analysis, nullptr);
  CancelFlag never{false};
  const HarmonyRequest request = third_above(v);
  auto alone = render_cached(v.asset, v.analysis, request, nullptr, Encoding::Pcm24, never, nullptr);
  auto given = render_cached(v.asset, v.analysis, request, leads, Encoding::Pcm24, never, nullptr);
  ASSERT_TRUE(alone.ok() && given.ok());
  // The supplied preparation must not end up in the record: the result has to equal the one made
  // without it, in fingerprint and in bytes.
  EXPECT_NE(given->cache.prepared->fingerprint, leads->fingerprint);
  EXPECT_EQ(given->cache.prepared->fingerprint, alone->cache.prepared->fingerprint);
  EXPECT_EQ(given->wav, alone->wav);
}

TEST(harmony_render, ANonFiniteSampleIsTheInternalErrorAndNoBytes) {
  Voice v = sung();
  // Index 17640 lies in the held A4. Only the interleaved samples are spoiled; the mono copy and
  // the analysis are left as they were, so the bad value has to be caught during rendering.
  v.asset.samples[std::size_t(0.8 * RATE)] = std::numeric_limits<float>::quiet_NaN();
  CancelFlag never{false};
  const auto result = render(v.asset, v.analysis, third_above(v), nullptr, never);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), AppError::internal("render_harmony"));
}

TEST(harmony_render, StereoStaysStereoAndFloatInputIsUnscaled) {
  const Voice& v = sung(2);
  CancelFlag never{false};
  auto wav = render_rvc_input(v.asset, v.analysis, third_above(v), nullptr, never);
  ASSERT_TRUE(wav.ok());
  const AudioAsset out = decoded(std::move(wav).value());
  EXPECT_EQ(out.metadata.channels, 2);
  EXPECT_EQ(out.metadata.bit_depth, 32);
  EXPECT_EQ(out.samples.size(), v.asset.samples.size());
}

TEST(harmony_render, EncodingScalesOnlyLoudPcm) {
  struct Row {
    const char* proves;
    std::vector<float> samples;
    Encoding encoding;
    std::vector<float> expected;
    float tolerance;
  };
  // One step of 24-bit PCM at full scale 1, which is 2 to the power of -23. The PCM rows may be
  // off by this much; the float rows allow no difference.
  const float step = 1.0f / 8388608.0f;
  // One factor applies to the whole buffer: with a peak of 1.2 it is 0.999 / 1.2 = 0.8325, so 0.6
  // becomes 0.4995 and 0.3 becomes 0.24975. A peak of 0.5 is left alone, so quiet audio is not
  // raised either.
  const std::vector<Row> rows = {
      {"a peak of 0.5 is written unscaled", {0.2f, -0.5f, 0.3f}, Encoding::Pcm24, {0.2f, -0.5f, 0.3f}, step},
      {"a peak of 1.2 is scaled to 0.999", {0.6f, -1.2f, 0.3f}, Encoding::Pcm24,
       {0.6f * 0.999f / 1.2f, -0.999f, 0.3f * 0.999f / 1.2f}, step},
      {"float keeps every sample", {0.2f, 0.4f, 0.3f}, Encoding::Float32, {0.2f, 0.4f, 0.3f}, 0.0f},
      {"float passes 1.8 through without touching the others", {0.2f, 1.8f, 0.3f}, Encoding::Float32,
       {0.2f, 1.8f, 0.3f}, 0.0f},
  };
  for (const Row& r : rows) {
    auto wav = r.encoding == Encoding::Float32 ? encode_float(r.samples, 1, 44100) : encode(r.samples, 1, 44100);
    ASSERT_TRUE(wav.ok()) << r.proves;
    const AudioAsset back = decoded(std::move(wav).value());
    ASSERT_EQ(back.samples.size(), r.expected.size()) << r.proves;
    for (std::size_t i = 0; i < r.expected.size(); ++i) {
      EXPECT_NEAR(back.samples[i], r.expected[i], r.tolerance) << r.proves << " sample " << i;
    }
  }
  EXPECT_FALSE(encode(std::vector<float>{0.1f}, 3, 44100).ok()) << "a layout the writer cannot describe";
}

}  // namespace
}  // namespace pelmora::harmony

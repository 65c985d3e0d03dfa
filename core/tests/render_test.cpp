/*
 * Renders synthetic voices through the pitch correction and checks the file bytes, the pitch
 * frames measured from them, the warnings and how much work was reused. A recording and its
 * analysis go into run_cached with the settings and, optionally, an earlier render, whose finished
 * sections may be taken over. The central rule is that reuse and thread count change the cost but
 * never the result, so cached renders are compared byte for byte with fresh ones. The earlier
 * render has to outlive the call and must come out of it unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "processing/analysis.hpp"
#include "processing/common/wav_write.hpp"
#include "processing/import.hpp"
#include "processing/tuning/curve.hpp"
#include "processing/tuning/render.hpp"
#include "support/synth.hpp"
#include "support/voice_fixture.hpp"
#include "task_pool.hpp"

namespace pelmora::tuning {
namespace {

using voice_fixture::Voice;

// Begins with a space because it is appended to the two texts below. It must stay above them:
// globals in one source file are initialised from top to bottom, and both read it while being
// built.
const std::string COMMON =
    " Manual note decisions and opening edits take priority. Pitch changes use a continuous audio path; "
    "notes marked unchanged receive no pitch shift. Optional rhythm correction moves whole phrases inside "
    "pauses. Duration and channel count are retained.";
const std::string GENTLE = "Gentle correction targets sustained note bodies and protects rises and falls." + COMMON;
const std::string STRONG =
    "Strong correction includes short notes and slides. At 100%, the whole voiced note follows its scale "
    "target while detected vibrato follows the vibrato controls." + COMMON;
// Expected when no edit or correction altered a note, even if edits without an audible effect were
// asked for.
const std::string NO_CHANGE =
    "No eligible notes changed at these settings. This render contains the original performance converted to "
    "24-bit WAV.";
const std::string TURNED_DOWN =
    "The whole render was turned down slightly to avoid clipping. Match listening levels when comparing.";

// A recording made of the given interleaved samples, with an analysis that has no frames.
struct Plain {
  AudioAsset asset;
  PitchAnalysis analysis;
};
// Both ids name the same asset, since a render refuses an analysis made for another recording. The
// duration is taken from the sample count before the samples are moved out.
Plain plain(std::vector<float> samples, std::uint16_t channels, std::uint32_t rate) {
  Plain p;
  p.asset.metadata.asset_id = "asset-plain";
  p.asset.metadata.sample_rate_hz = rate;
  p.asset.metadata.channels = channels;
  p.asset.metadata.bit_depth = 32;
  p.asset.metadata.duration_seconds = double(samples.size() / channels) / rate;
  p.asset.samples = std::move(samples);
  p.analysis.analysis_id = "analysis-plain";
  p.analysis.asset_id = "asset-plain";
  return p;
}

// 6 s of stereo at 16 kHz: two phrases of three notes, each sung 30 cents sharp, with a
// silent second between them.
const Voice& two_phrases() {
  // Built once on first use and then shared, so tests copy it before changing anything. Note ids
  // count from 0 across both phrases: analysis-1-note-1 lies in the first, and analysis-1-note-4
  // is the one from 4.1 s to 4.8 s in the second. The breath level of 0 keeps the gap from 2.4 s
  // to 3.4 s silent, which makes two sections.
  static const Voice v = [] {
    synth::Phrase phrase;
    phrase.notes = {{0.3, 1.0, 57, 30}, {1.0, 1.7, 60, 30}, {1.7, 2.4, 59, 30},
                    {3.4, 4.1, 62, 30}, {4.1, 4.8, 60, 30}, {4.8, 5.5, 57, 30}};
    phrase.sample_rate = 16000;
    phrase.channels = 2;
    phrase.duration_seconds = 6.0;
    phrase.breath_level = 0.0;
    return voice_fixture::voice(phrase);
  }();
  return v;
}

// Full amount with no glide time, so notes sit on their target from the start. The sharp voice is
// then changed in both phrases, which gives the cache tests real work to reuse.
TuningSettings full_correction(bool formants) {
  TuningSettings s;
  s.correction_amount = 1.0;
  s.correction_speed_ms = 0.0;
  s.preserve_formants = formants;
  return s;
}

// A failed render is recorded as a test failure with its message and comes back as an empty
// AudioRender, so a test can go on to its other cases. Without a previous render there is nothing
// to reuse.
AudioRender render(const AudioAsset& asset, const PitchAnalysis& analysis, const TuningSettings& settings,
                   const AudioRender* previous = nullptr) {
  CancelFlag cancel{false};
  auto r = run_cached(asset, analysis, settings, cancel, previous);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
  return r.ok() ? std::move(r).value() : AudioRender{};
}

TEST(QuietSections, PausesSplitInTheirMiddle) {
  // At 100 Hz a pause counts from 40 quiet frames and boundaries lie at least 50 frames apart.
  struct Run {
    std::size_t frames;
    float level;
  };
  struct Case {
    const char* name;
    std::vector<Run> runs;
    std::uint16_t channels;
    std::vector<std::pair<std::size_t, std::size_t>> sections;
  };
  // A split falls at the middle of the pause. In the last row the pauses cover frames 100 to 160
  // and 260 to 310, so their middles are 130 and 285 in a total of 370. In the spacing rows a
  // pause from 20 to 60 has its middle at 40, too close to the start at 0, while one from 30 to 70
  // reaches exactly 50. The limits of 40 frames, 50 frames and a thousandth of the peak are all
  // inclusive.
  const Case cases[] = {
      {"a pause of exactly 40 frames splits at its middle", {{100, 1.0f}, {40, 0.0f}, {100, 1.0f}}, 1, {{0, 120}, {120, 240}}},
      {"a pause of 39 frames does not split", {{100, 1.0f}, {39, 0.0f}, {100, 1.0f}}, 1, {{0, 239}}},
      {"silence from frame 0 is never a boundary", {{80, 0.0f}, {100, 1.0f}}, 1, {{0, 180}}},
      {"silence reaching the end is never a boundary", {{100, 1.0f}, {80, 0.0f}}, 1, {{0, 180}}},
      {"a middle less than 50 frames after the last boundary does not split",
       {{20, 1.0f}, {40, 0.0f}, {100, 1.0f}}, 1, {{0, 160}}},
      {"a middle 50 frames after the last boundary splits", {{30, 1.0f}, {40, 0.0f}, {100, 1.0f}}, 1, {{0, 50}, {50, 170}}},
      {"a level at a thousandth of the peak is quiet", {{100, 1.0f}, {40, 0.001f}, {100, 1.0f}}, 1, {{0, 120}, {120, 240}}},
      {"a level just above it is not", {{100, 1.0f}, {40, 0.0011f}, {100, 1.0f}}, 1, {{0, 240}}},
      {"two pauses give three sections", {{100, 1.0f}, {60, 0.0f}, {100, 1.0f}, {50, 0.0f}, {60, 1.0f}}, 1,
       {{0, 130}, {130, 285}, {285, 370}}},
  };
  for (const auto& c : cases) {
    std::vector<float> samples;
    // A run is given in frames, so its length is multiplied by the channel count to fill
    // interleaved samples.
    for (const Run& run : c.runs) samples.insert(samples.end(), run.frames * c.channels, run.level);
    const Plain p = plain(samples, c.channels, 100);
    EXPECT_EQ(quiet_sections(p.asset), c.sections) << c.name;
  }
  // Every channel must be quiet: a voice on the right keeps the pause from counting.
  std::vector<float> stereo;
  for (std::size_t i = 0; i < 240; ++i) {
    const bool pause = i >= 100 && i < 140;
    stereo.push_back(pause ? 0.0f : 1.0f);
    stereo.push_back(1.0f);
  }
  EXPECT_EQ(quiet_sections(plain(stereo, 2, 100).asset), (std::vector<std::pair<std::size_t, std::size_t>>{{0, 240}}));
}

TEST(RenderCache, SecondRenderWithTheSameSettingsIsIdenticalAndProcessesNothing) {
  const Voice& v = two_phrases();
  for (const bool formants : {true, false}) {
    const AudioRender first = render(v.asset, v.analysis, full_correction(formants));
    ASSERT_TRUE(first.result.processing);
    EXPECT_EQ(first.result.processing->sections, 2u) << formants;
    EXPECT_EQ(first.result.processing->reused_sections, 0u) << formants;
    EXPECT_GT(first.result.processing->processed_seconds, 0.0) << formants;
    const AudioRender second = render(v.asset, v.analysis, full_correction(formants), &first);
    EXPECT_EQ(second.wav, first.wav) << formants;
    // The three values are sections, reused sections and processed seconds. Taking over both
    // sections must leave exactly 0.0 seconds of processing, not merely a small amount.
    EXPECT_EQ(second.result.processing, (ProcessingStats{2, 2, 0.0})) << formants;
    EXPECT_NE(second.result.render_id, first.result.render_id);
    // The render id is new for each render and the statistics describe the work done, so both are
    // copied over before the comparison. Any other field that differs would be an error.
    CorrectedAudio same = second.result;
    same.render_id = first.result.render_id;
    same.processing = first.result.processing;
    EXPECT_EQ(same, first.result) << formants;
  }
}

TEST(RenderCache, OneNoteEditRendersOnlyItsSectionAndMatchesAFreshRender) {
  const Voice& v = two_phrases();
  for (const bool formants : {true, false}) {
    const AudioRender first = render(v.asset, v.analysis, full_correction(formants));
    TuningSettings edited = full_correction(formants);
    // The note already heads for 60 at full correction, so 61 is a real change. It lies in the
    // second phrase, and the first section must be taken over untouched.
    edited.note_overrides.push_back({NoteOverride::Target{"analysis-1-note-4", 61}});
    const AudioRender again = render(v.asset, v.analysis, edited, &first);
    ASSERT_TRUE(again.result.processing);
    EXPECT_EQ(again.result.processing->sections, 2u) << formants;
    EXPECT_EQ(again.result.processing->reused_sections, 1u) << formants;
    EXPECT_GT(again.result.processing->processed_seconds, 0.0) << formants;
    EXPECT_LT(again.result.processing->processed_seconds, first.result.processing->processed_seconds) << formants;
    if (formants) {
      // The second phrase is sung from 3.4 s to 5.5 s, 2.1 s in all, so with formants kept the
      // work has to stay below the sung part of that one section.
      EXPECT_LT(again.result.processing->processed_seconds, 2.1);
    }
    const AudioRender fresh = render(v.asset, v.analysis, edited);
    EXPECT_EQ(again.wav, fresh.wav) << formants;
    EXPECT_EQ(again.result.pitch_frames, fresh.result.pitch_frames) << formants;
    // The frames are those of the file as a later import reads it.
    for (const AudioRender* r : {&first, &again}) {
      CancelFlag cancel{false};
      // Reading the file back includes the rounding to 24 bits. Frames measured from the samples
      // before writing could differ slightly from those a user gets on importing the file.
      auto read_back = import::decode(r->wav, "corrected.wav", cancel);
      ASSERT_TRUE(read_back.ok());
      EXPECT_EQ(analysis::measure_frames(*read_back, cancel).value(), r->result.pitch_frames) << formants;
    }
  }
}

// Sections, stretch cells, voiced regions and pitch frames run side by side on eight threads;
// the first render and the re-render after an edit keep every bit of the one-thread render.
TEST(RenderCache, OneThreadAndEightRenderTheSameBits) {
  const Voice& v = two_phrases();
  TaskPool one(1);
  TaskPool eight(8);
  for (const bool formants : {true, false}) {
    SCOPED_TRACE(formants ? "formants kept" : "formants not kept");
    TuningSettings edited = full_correction(formants);
    edited.note_overrides.push_back({NoteOverride::Target{"analysis-1-note-4", 61}});
    // Filled as one-thread first, one-thread edited, eight-thread first, eight-thread edited, so
    // entries k and k + 2 are the same render on different pools.
    std::vector<AudioRender> renders;
    for (TaskPool* pool : {&one, &eight}) {
      CancelFlag cancel{false};
      auto first = run_cached(v.asset, v.analysis, full_correction(formants), cancel, nullptr, *pool);
      ASSERT_TRUE(first.ok());
      auto again = run_cached(v.asset, v.analysis, edited, cancel, &*first, *pool);
      ASSERT_TRUE(again.ok());
      renders.push_back(std::move(first).value());
      renders.push_back(std::move(again).value());
    }
    for (std::size_t k = 0; k < 2; ++k) {
      EXPECT_EQ(renders[k + 2].wav, renders[k].wav) << k;
      EXPECT_EQ(renders[k + 2].result.pitch_frames, renders[k].result.pitch_frames) << k;
      EXPECT_EQ(renders[k + 2].result.processing, renders[k].result.processing) << k;
    }
    // Without this check an edit that had no effect would make the second comparison a mere repeat
    // of the first.
    EXPECT_NE(renders[1].wav, renders[0].wav);
  }
}

// Each render of a run of edits starts from the one before, which may have patched only its
// fresh sections into the earlier file; every one must be the file and frames a render from
// nothing writes, and must leave the earlier render's bytes as they were.
TEST(RenderCache, EditsInARowMatchFreshRendersWhateverTheTimingOrLevel) {
  const Voice& v = two_phrases();
  // The same voice over full scale, loudest in the note the edits retune, so that they move the
  // peak guard's gain.
  AudioAsset loud = v.asset;
  // Taken before the loop changes the samples. Dividing by it and multiplying by 3 or 1.5 caps the
  // edited note at 3.0 and the rest at 1.5, so the loudest sample can be in the note being
  // retuned.
  const float peak = wav_write::peak_of(loud.samples);
  for (std::size_t i = 0; i < loud.samples.size(); ++i) {
    const bool edited_note = i >= 2 * 65'600 && i < 2 * 76'800;  // 4.1 s to 4.8 s of stereo at 16 kHz
    loud.samples[i] *= (edited_note ? 3.0f : 1.5f) / peak;
  }
  const auto target = [](const char* note, std::uint8_t midi) { return NoteOverride{NoteOverride::Target{note, midi}}; };
  struct Step {
    const char* name;
    std::vector<NoteOverride> overrides;
    std::vector<NoteGain> gains;
  };
  // Each step holds the complete set of edits, not an addition to the step before. The fourth
  // therefore also takes back the edit on note 4, and the later ones remove the gain and then
  // repeat the settings unchanged. Undoing an edit must match a fresh render just as making one
  // does.
  const std::vector<Step> steps = {
      {"the first render", {}, {}},
      {"a note of the second phrase", {target("analysis-1-note-4", 61)}, {}},
      {"then one of the first", {target("analysis-1-note-4", 61), target("analysis-1-note-1", 59)}, {}},
      {"a note's gain", {target("analysis-1-note-1", 59)}, {{"analysis-1-note-2", 3.0}}},
      {"no gain again", {target("analysis-1-note-1", 59)}, {}},
      {"the same settings", {target("analysis-1-note-1", 59)}, {}},
  };
  // The cast gives both pointers one type, which a braced list in a range-based for needs.
  for (const AudioAsset* asset : {&v.asset, static_cast<const AudioAsset*>(&loud)}) {
    for (const bool formants : {true, false}) {
      SCOPED_TRACE(std::string(asset == &loud ? "loud" : "as sung") + (formants ? ", formants kept" : ""));
      AudioRender earlier;
      for (const Step& step : steps) {
        TuningSettings settings = full_correction(formants);
        settings.note_overrides = step.overrides;
        settings.note_gain = step.gains;
        // A full copy of the bytes, taken before the render. If patching wrote into memory shared
        // with the earlier render, the comparison at the end of the step would show it.
        const std::vector<std::uint8_t> earlier_bytes = earlier.wav;
        // The AudioRender before the first step has no caches, so that step passes null and starts
        // from nothing. Later steps build on the one before, so an error in a patched file would
        // carry on through the run.
        const AudioRender again = render(*asset, v.analysis, settings, earlier.caches ? &earlier : nullptr);
        const AudioRender fresh = render(*asset, v.analysis, settings);
        EXPECT_EQ(again.wav, fresh.wav) << step.name;
        EXPECT_EQ(again.result.pitch_frames, fresh.result.pitch_frames) << step.name;
        EXPECT_EQ(again.result.peak_gain_db, fresh.result.peak_gain_db) << step.name;
        EXPECT_EQ(earlier.wav, earlier_bytes) << step.name;
        // The patched render, not the fresh one, becomes the next starting point.
        earlier = again;
      }
    }
  }
}

TEST(RenderCache, NothingIsReusedAcrossRecordingsAnalysesOrFormantSettings) {
  const Voice& v = two_phrases();
  // Made without formants, so the first two cases differ from it in an id alone and the third in
  // the formant setting alone.
  const AudioRender first = render(v.asset, v.analysis, full_correction(false));
  PitchAnalysis other_analysis = v.analysis;
  other_analysis.analysis_id = "analysis-2";
  // The samples stay identical and just the id changes, which shows that reuse goes by the
  // recording's id and not by equal audio.
  AudioAsset other_asset = v.asset;
  other_asset.metadata.asset_id = "asset-other";
  // The analysis has to name the new asset too, or the render would be refused before any question
  // of reuse.
  PitchAnalysis for_other_asset = v.analysis;
  for_other_asset.asset_id = "asset-other";
  struct Case {
    const char* name;
    const AudioAsset* asset;
    const PitchAnalysis* analysis;
    bool formants;
  };
  const Case cases[] = {
      {"another analysis id", &v.asset, &other_analysis, false},
      {"another recording", &other_asset, &for_other_asset, false},
      {"formants toggled", &v.asset, &v.analysis, true},
  };
  for (const auto& c : cases) {
    const AudioRender r = render(*c.asset, *c.analysis, full_correction(c.formants), &first);
    ASSERT_TRUE(r.result.processing) << c.name;
    EXPECT_EQ(r.result.processing->reused_sections, 0u) << c.name;
    EXPECT_GT(r.result.processing->processed_seconds, 0.0) << c.name;
  }
}

TEST(RenderCache, UnshiftedSectionsWithoutFormantsAreTheRecordingItself) {
  const Voice& v = two_phrases();
  TuningSettings s;  // no correction at all: every window is unshifted
  const AudioRender r = render(v.asset, v.analysis, s);
  // Two sections, none reused and none processed: with no shift to apply the samples pass straight
  // through, even without an earlier render.
  EXPECT_EQ(r.result.processing, (ProcessingStats{2, 0, 0.0}));
  CancelFlag cancel{false};
  // Written directly from the recording at a gain of 1.0, so equality of the bytes proves that no
  // sample went through a pitch shifter.
  auto expected = wav_write::write_render_wav(v.asset.samples, 2, 16000, 1.0f, "tune_audio", cancel);
  ASSERT_TRUE(expected.ok());
  EXPECT_EQ(r.wav, *expected);
  EXPECT_EQ(r.result.warnings, (std::vector<std::string>{GENTLE, NO_CHANGE}));
}

TEST(Render, PeakGuardAndTheWrittenFile) {
  struct Case {
    const char* name;
    float peak;
    double peak_gain_db;
    bool turned_down;
  };
  // The gain is 20 log10(0.999 / peak) once the peak exceeds 0.999. For 1.2 that is 20
  // log10(0.8325), about -1.592 dB, and for 0.9995 about -0.0043 dB. At 0.999 itself the gain must
  // be exactly 0.
  const Case cases[] = {
      {"a peak of 1.2 is turned down to 0.999", 1.2f, -1.592, true},
      {"a peak of 0.9995, just over the guard, is turned down", 0.9995f, -0.004346, true},
      {"a peak of exactly 0.999 is left alone", 0.999f, 0.0, false},
      {"silence is left alone", 0.0f, 0.0, false},
  };
  for (const auto& c : cases) {
    // Mono with an odd frame count: the data chunk has an odd length and no pad byte.
    std::vector<float> samples(16001, 0.0f);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = float(std::sin(double(i) * 0.1)) * c.peak * 0.5f;
    // The other samples stay within half the peak, so this single sample decides the gain and its
    // code in the file can be predicted.
    samples[8000] = c.peak;
    const Plain p = plain(samples, 1, 16000);
    const AudioRender r = render(p.asset, p.analysis, TuningSettings{});
    EXPECT_NEAR(r.result.peak_gain_db, c.peak_gain_db, 0.0005) << c.name;
    if (!c.turned_down) {
      EXPECT_EQ(r.result.peak_gain_db, 0.0) << c.name;
    }
    // The header takes 68 bytes and 16001 frames of 3 bytes take 48003. The RIFF size leaves out
    // its own first 8 bytes, hence 60 + 48003, and since this is below 2^24 the three low bytes
    // carry it.
    ASSERT_EQ(r.wav.size(), 68u + 48003u) << c.name;
    EXPECT_EQ(r.wav[4] | r.wav[5] << 8 | r.wav[6] << 16, 60 + 48003) << c.name;
    const std::size_t at = 68 + 8000 * 3;
    // The three little-endian bytes go into the top of a 32-bit word. Shifting the signed value
    // back down by 8 then extends the sign of the 24-bit sample.
    const std::int32_t code = std::int32_t(std::uint32_t(r.wav[at]) << 8 | std::uint32_t(r.wav[at + 1]) << 16 |
                                           std::uint32_t(r.wav[at + 2]) << 24) >> 8;
    // Both turned-down peaks must land on the same code, 8380220, which is about 0.999 of 2^23 =
    // 8388608. The others must equal plain quantisation at a gain of 1.
    EXPECT_EQ(code, c.turned_down ? 8380220 : wav_write::quantize(c.peak, 1.0f)) << c.name;
    EXPECT_EQ(r.result.warnings.back() == TURNED_DOWN, c.turned_down) << c.name;
    EXPECT_EQ(r.result.note_gain_envelope_version, 2u);
    EXPECT_EQ(r.result.duration_seconds, p.asset.metadata.duration_seconds);
    EXPECT_EQ(r.result.asset_id, "asset-plain");
  }
}

TEST(Render, WarningsComeInTheirOrder) {
  static const Voice v = [] {
    synth::Phrase phrase;
    phrase.notes = {{0.2, 0.6, 57, 30}, {0.8, 1.2, 60, 30}, {1.4, 1.8, 59, 30}};
    phrase.sample_rate = 16000;
    phrase.duration_seconds = 2.2;
    return voice_fixture::voice(phrase);
  }();
  const std::string phrases0 =
      "0 phrase starts moved toward the beat grid. Internal phrasing is unchanged; movement is limited to 80 ms "
      "at full strength and available pauses. Phrases without a quiet edit point retain their timing to protect "
      "breaths and releases. The corrected pitch curve includes these timing moves.";
  const std::string splits =
      "1 note splits and 1 merges shaped the note list before correction. Each part is measured and corrected "
      "from its own frames; the original audio is unchanged.";
  const std::string lengths =
      "1 note lengths changed with pitch-preserving time stretch. Check consonants and joins by ear.";
  const std::string timing =
      "1 explicit note timing edits applied. Unresized notes keep their exact samples; transitions and releases "
      "move with their notes, and time around them is filled from the recording. Check syllable boundaries by ear "
      "before export.";
  const std::string volume = "1 individual note volume edits applied before mix effects. Original audio is unchanged.";
  // Enabled but at strength 0: no phrase moves, yet the report on phrase starts still appears.
  const QuantizationSettings still{true, 120.0, 0.0, 1, 0.0};
  struct Case {
    const char* name;
    TuningSettings settings;
    std::vector<std::string> warnings;
  };
  // Cases are compared as whole lists, so an extra, missing or misplaced warning fails. The order
  // is the correction text, the no-change note, then phrases, splits and merges, lengths, timing
  // and volume. Splits, merges and a 0 dB gain are reported but do not count as changes, so the
  // no-change note stays beside them.
  std::vector<Case> cases;
  cases.push_back({"nothing asked for", {}, {GENTLE, NO_CHANGE}});
  {
    TuningSettings s = full_correction(false);
    cases.push_back({"strong correction above 75 % changes the sharp notes", s, {STRONG}});
  }
  {
    TuningSettings s;
    s.quantization = QuantizationSettings{false, 120.0, 0.0, 1, 1.0};
    cases.push_back({"disabled quantization says nothing", s, {GENTLE, NO_CHANGE}});
    s.quantization = still;
    cases.push_back({"enabled quantization at strength 0 reports no moves", s, {GENTLE, NO_CHANGE, phrases0}});
  }
  {
    TuningSettings s;
    s.note_splits = {{"analysis-1-note-0", 0.4}};
    s.note_merges = {{{"analysis-1-note-1", "analysis-1-note-2"}}};
    cases.push_back({"splits and merges are counted", s, {GENTLE, NO_CHANGE, splits}});
  }
  {
    TuningSettings s;
    s.note_gain = {{"analysis-1-note-1", 0.0}};
    cases.push_back({"a 0 dB volume edit still counts as no change", s, {GENTLE, NO_CHANGE, volume}});
    s.note_gain = {{"analysis-1-note-1", 3.0}};
    cases.push_back({"a real volume edit is a change", s, {GENTLE, volume}});
  }
  {
    TuningSettings s;
    s.note_timing = {{"analysis-1-note-1", 0.03}};
    cases.push_back({"a timing edit moves a note", s, {GENTLE, timing}});
  }
  {
    TuningSettings s;
    s.quantization = still;
    // Later edits use the ids that splitting and merging create: a split note becomes its id with
    // :a and :b, and a merged one joins both ids with a plus sign. The length, timing and gain
    // edits below would find no note under the old ids.
    s.note_splits = {{"analysis-1-note-0", 0.4}};
    s.note_merges = {{{"analysis-1-note-1", "analysis-1-note-2"}}};
    s.note_lengths = {{"analysis-1-note-1+analysis-1-note-2", 1.1}};
    s.note_timing = {{"analysis-1-note-0:a", -0.02}};
    s.note_gain = {{"analysis-1-note-0:b", -2.0}};
    cases.push_back({"every edit at once, in the fixed order", s, {GENTLE, phrases0, splits, lengths, timing, volume}});
  }
  for (const auto& c : cases) {
    const AudioRender r = render(v.asset, v.analysis, c.settings);
    EXPECT_EQ(r.result.warnings, c.warnings) << c.name;
  }
}

// The numeric conventions of a German desktop for as long as it lives: GTK sets the process
// locale from the user's, and printf would then write 0.5 as "0,50".
class CommaDecimals {
 public:
  // setlocale with a null pointer just asks for the current name. Its result may be overwritten by
  // the next call, so it is copied into a string before the locale changes.
  CommaDecimals() : previous_(std::setlocale(LC_NUMERIC, nullptr)) {
    // LOCPATH tells glibc where to look for locale data, so it has to be set before the setlocale
    // call that loads the German locale.
    setenv("LOCPATH", PELMORA_TEST_LOCALES, 1);
    active_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  }
  ~CommaDecimals() {
    std::setlocale(LC_NUMERIC, previous_.c_str());
    unsetenv("LOCPATH");
  }
  // Tests the effect as well as the return value: 0.5 has to print as 0,50, or a test relying on
  // this object would prove nothing about commas.
  bool active() const {
    char printed[8];
    std::snprintf(printed, sizeof printed, "%.2f", 0.5);
    return active_ && std::string(printed) == "0,50";
  }

 private:
  std::string previous_;
  bool active_ = false;
};

TEST(Render, OpeningWarningsNameNotesWithoutASettledPitchWhateverTheLocale) {
  // Lives until the end of the test, so both renders format their times under the German locale.
  // The assertion makes missing locale data a failure instead of an empty pass.
  const CommaDecimals german;
  ASSERT_TRUE(german.active());
  static const Voice v = [] {
    synth::Phrase phrase;
    phrase.notes = {{0.2, 0.8, 57, 0}};
    phrase.sample_rate = 16000;
    phrase.duration_seconds = 2.6;
    phrase.breath_level = 0.0;
    Voice voice = voice_fixture::voice(phrase);
    // Notes over silence: no frame is voiced, so no body can settle.
    for (const auto& [id, start, end] : {std::tuple{"quiet-1", 1.0, 1.3}, {"quiet-2", 1.5, 1.8}, {"quiet-3", 2.0, 2.3}})
      voice.analysis.notes.push_back({id, start, end, 60.0, 60, 0.9});
    return voice;
  }();
  TuningSettings s;
  // Of the four openings just quiet-2 should be named. quiet-3 is marked unchanged,
  // analysis-1-note-0 has a voiced body to settle on, and quiet-1 has 0.0 where the others have
  // 0.5. The expected 1.50 keeps its decimal point despite the locale.
  s.note_attacks = {{"quiet-3", 0.5, 0.0, 100.0}, {"analysis-1-note-0", 0.5, 0.0, 100.0},
                    {"quiet-2", 0.5, 0.0, 100.0}, {"quiet-1", 0.0, 0.0, 100.0}};
  s.note_overrides = {{NoteOverride::Unchanged{"quiet-3"}}, {NoteOverride::Target{"quiet-2", 60}},
                      {NoteOverride::Target{"quiet-1", 60}}};
  const AudioRender r = render(v.asset, v.analysis, s);
  ASSERT_GE(r.result.warnings.size(), 2u);
  EXPECT_EQ(r.result.warnings[0], GENTLE);
  EXPECT_EQ(r.result.warnings[1],
            "Opening at 1.50 s has no settled pitch; its opening correction used your chosen target.");
  // Leaves the first override alone, so quiet-3 is still unchanged while quiet-1 and quiet-2 lose
  // their chosen targets.
  s.note_overrides.erase(s.note_overrides.begin() + 1, s.note_overrides.end());
  // Listed out of time order on purpose of the check: the warnings must come by note time, 1.00 s
  // before 1.50 s.
  s.note_attacks = {{"quiet-3", 0.5, 0.0, 100.0}, {"quiet-1", 0.5, 0.0, 100.0}, {"quiet-2", 0.5, 0.0, 100.0}};
  const AudioRender unchosen = render(v.asset, v.analysis, s);
  ASSERT_GE(unchosen.result.warnings.size(), 3u);
  EXPECT_EQ(unchosen.result.warnings[1],
            "Opening at 1.00 s has no settled pitch or chosen target, so its settling was left unchanged. Any "
            "manual opening shift still applies. Choose a target to settle this opening.");
  EXPECT_EQ(unchosen.result.warnings[2],
            "Opening at 1.50 s has no settled pitch or chosen target, so its settling was left unchanged. Any "
            "manual opening shift still applies. Choose a target to settle this opening.");
  // rfind from position 0 can match at the very start alone, so this asks whether a warning begins
  // with "Opening". A further one would mean that the unchanged quiet-3 was reported.
  for (std::size_t i = 3; i < unchosen.result.warnings.size(); ++i)
    EXPECT_NE(unchosen.result.warnings[i].rfind("Opening", 0), 0u) << unchosen.result.warnings[i];
}

TEST(Render, CorrectionLandsOnTheTargetAsHeard) {
  // Two notes sung 30 cents sharp; corrected at 100 % and 0 ms their bodies re-measure on the note.
  synth::Phrase phrase;
  phrase.notes = {{0.2, 1.0, 57, 30}, {1.0, 1.8, 60, 30}};
  phrase.duration_seconds = 2.0;
  const Voice v = voice_fixture::voice(phrase);
  for (const bool formants : {true, false}) {
    const AudioRender r = render(v.asset, v.analysis, full_correction(formants));
    ASSERT_FALSE(r.result.pitch_frames.empty());
    for (const synth::Note& note : phrase.notes) {
      // The median pitch of a note's voiced frames, leaving out 0.15 s at either end where
      // neighbouring notes and onsets disturb it. Unvoiced frames carry no frequency and are
      // skipped. With no frame left the result is NaN, which fails EXPECT_NEAR instead of passing
      // unnoticed.
      const auto body = [&](const std::vector<PitchFrame>& frames) {
        std::vector<double> midis;
        for (const PitchFrame& f : frames) {
          if (f.frequency_hz && f.time_seconds >= note.start_seconds + 0.15 && f.time_seconds <= note.end_seconds - 0.15)
            midis.push_back(midi(*f.frequency_hz));
        }
        std::sort(midis.begin(), midis.end());
        return midis.empty() ? NAN : midis[midis.size() / 2];
      };
      // Checks the starting point: 30 cents are 0.3 of a semitone, so note 57 measures about 57.3
      // before correction and 57.0 after it. The tolerance of 0.05 is 5 cents.
      EXPECT_NEAR(body(v.analysis.frames), note.midi + 0.3, 0.05) << "the fixture is sharp";
      EXPECT_NEAR(body(r.result.pitch_frames), note.midi, 0.05) << note.midi << " formants " << formants;
    }
  }
}

TEST(Render, FailuresReturnAnErrorAndLeaveThePreviousRenderWhole) {
  const Voice& v = two_phrases();
  CancelFlag cancel{false};
  const AudioRender first = render(v.asset, v.analysis, full_correction(true));
  const AppError wrong_analysis = AppError::make(ErrorCode::InvalidInput, "tune_audio",
                                                 "The analysis does not belong to the loaded recording.");
  {
    TuneRequest request{"analysis-9", full_correction(true)};
    // This entry point takes the analysis id as part of the request, so the request can name a
    // different analysis from the one supplied. The second half of the block keeps the analysis id
    // and breaks the link to the asset instead; both give the same error.
    const auto r = run_cached_using(v.asset, v.analysis, request, cancel, &first, nullptr, desktop_stages());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), wrong_analysis);
    PitchAnalysis elsewhere = v.analysis;
    elsewhere.asset_id = "asset-elsewhere";
    const auto other = run_cached(v.asset, elsewhere, full_correction(true), cancel, &first);
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error(), wrong_analysis);
  }
  {
    // A disabled record is still checked.
    TuningSettings s = full_correction(true);
    s.quantization = QuantizationSettings{false, 500.0, 0.0, 1, 0.5};
    const auto r = run_cached(v.asset, v.analysis, s, cancel, &first);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Choose a tempo from 40–240 BPM, a valid beat grid, and strength from 0–100%.");
  }
  {
    // Raised before the render begins. Even with an earlier render that could supply both
    // sections, the answer has to be the cancellation error.
    CancelFlag cancelled{true};
    const auto r = run_cached(v.asset, v.analysis, full_correction(true), cancelled, &first);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), AppError::cancelled());
  }
  // The failed renders touched nothing the earlier render shares: it is still wholly reusable.
  const AudioRender again = render(v.asset, v.analysis, full_correction(true), &first);
  // Runs after the failures above, which were all given this earlier render. Both sections must
  // still be reusable, with nothing processed again.
  EXPECT_EQ(again.result.processing, (ProcessingStats{2, 2, 0.0}));
  EXPECT_EQ(again.wav, first.wav);
  {
    std::vector<float> samples(4000, 0.1f);
    // One NaN among 4000 samples has to stop the render with an internal error, although there are
    // no pitch frames and no corrections to apply.
    samples[1234] = NAN;
    const Plain p = plain(samples, 1, 16000);
    const auto r = run_cached(p.asset, p.analysis, TuningSettings{}, cancel, nullptr);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), AppError::internal("tune_audio"));
  }
}

}  // namespace
}  // namespace pelmora::tuning

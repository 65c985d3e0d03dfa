/*
 * Checks the short audio preview rendered for selected notes: which stretch of the recording it
 * covers, which samples it holds, and which requests are refused. Each test builds or borrows a
 * synthetic Recording, calls render_preview, and unpacks the bytes with answer into a start time
 * and a WAV. The window opens 120 ms before the first selected note as played and closes 180 ms
 * after the last one ends, kept inside the recording. Expected frame numbers are that window times
 * the sample rate. Because the input is known sample by sample, a wrong offset shows up as a wrong
 * code.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "processing/common/wav_write.hpp"
#include "processing/note_preview.hpp"
#include "processing/tuning/curve.hpp"

namespace pelmora::note_preview {
namespace {

// A mono recording of a quiet wobble with an analysis of the given notes and no pitch frames:
// without frames the voice shifter leaves every sample as recorded, so the preview's samples
// can be traced back to the recording frame by frame.
struct Recording {
  AudioAsset asset;
  PitchAnalysis analysis;
  std::vector<tuning::Control> controls;
};

// Asset and analysis carry the same asset id, since a preview refuses an analysis of another
// recording. The controls are default values, sized by curve_length to match the duration. The
// sine peaks at 0.3, far below the level at which a preview is turned down, so its samples come
// through unscaled.
Recording recording(double seconds, std::uint32_t rate, std::vector<SungNote> notes) {
  Recording r;
  const std::size_t frames = std::size_t(std::llround(seconds * rate));
  r.asset.metadata.asset_id = "asset-7";
  r.asset.metadata.sample_rate_hz = rate;
  r.asset.metadata.channels = 1;
  r.asset.metadata.duration_seconds = seconds;
  r.asset.samples.resize(frames);
  for (std::size_t i = 0; i < frames; ++i) r.asset.samples[i] = float(0.3 * std::sin(double(i) * 0.013));
  r.analysis.analysis_id = "analysis-7";
  r.analysis.asset_id = "asset-7";
  r.analysis.notes = std::move(notes);
  r.controls.resize(tuning::curve_length(seconds));
  return r;
}

TuningSettings keeping_formants() {
  TuningSettings s;
  s.preserve_formants = true;
  return s;
}

// Decoded form of a preview, with the WAV read as mono 24-bit audio at three bytes a frame. The
// frame count is an unsigned subtraction, so the WAV must hold at least its header or the result
// wraps to a huge number.
struct Answer {
  double start = 0.0;
  std::vector<std::uint8_t> wav;

  std::size_t frames() const { return (wav.size() - wav_write::HEADER_BYTES) / 3; }
  std::int32_t code(std::size_t frame) const {
    const std::size_t at = wav_write::HEADER_BYTES + frame * 3;
    // The three little-endian bytes go into the top of a 32-bit word, and shifting the signed
    // value back down by 8 copies the sign bit. Bytes FF FF FF become FFFFFF00, which is −256, and
    // then −1; without the detour negative samples would read as large positive ones.
    return std::int32_t(std::uint32_t(wav[at]) << 8 | std::uint32_t(wav[at + 1]) << 16 |
                        std::uint32_t(wav[at + 2]) << 24) >> 8;
  }
};

// The first 8 bytes are the start time as a little-endian double and the rest is the WAV. At least
// 8 bytes are needed, so callers check that the render succeeded first.
Answer answer(const std::vector<std::uint8_t>& bytes) {
  Answer a;
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < 8; ++i) bits |= std::uint64_t(bytes[i]) << (8 * i);
  a.start = std::bit_cast<double>(bits);
  a.wav.assign(bytes.begin() + 8, bytes.end());
  return a;
}

SungNote note(const char* id, double start, double end) { return {id, start, end, 60.0, 60, 0.95}; }

// Built on first use and then shared, so it is handed out as const; a test that needs other
// samples makes its own recording. The notes are listed by time, not by id: n3 comes before n2. At
// 16000 frames a second the four seconds are 64000 frames.
const Recording& short_song() {
  static const Recording r = recording(4.0, 16000,
                                       {note("n0", 0.05, 0.5), note("n1", 1.5, 2.0), note("n3", 2.5, 3.0),
                                        note("n2", 3.65, 4.0)});
  return r;
}

TEST(NotePreview, OneNoteInAMinuteOfAudio) {
  const Recording r = recording(60.0, 48000, {note("n", 10.0, 10.5)});
  const std::vector<std::string> ids{"n"};
  const auto bytes = render_preview(r.asset, r.analysis, keeping_formants(), ids, {}, r.controls);
  ASSERT_TRUE(bytes.ok()) << bytes.error().message;
  const Answer a = answer(*bytes);
  // The window runs from 10.0 − 0.12 = 9.88 s to 10.5 + 0.18 = 10.68 s. That is 0.8 s, or 38400
  // frames at 48 kHz, and it begins at frame 474240 of the recording.
  EXPECT_EQ(a.start, 9.88);
  ASSERT_EQ(a.frames(), 38400u);
  // These header bytes are the low three of the audio's byte count: 38400 frames × 3 bytes =
  // 115200.
  EXPECT_EQ(a.wav[64] | a.wav[65] << 8 | a.wav[66] << 16, 38400 * 3);
  for (const std::size_t k : {std::size_t(0), std::size_t(12345), std::size_t(38399)})
    EXPECT_EQ(a.code(k), wav_write::quantize(r.asset.samples[474240 + k], 1.0f)) << k;
}

TEST(NotePreview, TheWindowFollowsThePlayedNotes) {
  const Recording& r = short_song();
  struct Case {
    const char* name;
    std::vector<std::string> ids;
    std::vector<NoteTiming> timing;
    std::vector<NoteLength> lengths;
    double start;
    std::size_t frames;
  };
  // For n1 moved by 0.3 s the note plays from 1.8 s to 2.3 s, so the window is 1.68 s to 2.48 s,
  // or frames 26880 to 39680. For n0 the lead-in would begin at −0.07 s and is cut to 0, and for
  // n2 the 180 ms tail is dropped because the note ends with the recording.
  const Case cases[] = {
      {"a note near the start opens the window at 0", {"n0"}, {}, {}, 0.0, 10880},
      {"a note at the end closes the window at the end, unpadded", {"n2"}, {}, {}, 3.53, 64000 - 56480},
      {"a +0.3 s timing edit moves the window with the note", {"n1"}, {{"n1", 0.3}}, {}, 1.68, 39680 - 26880},
      {"a length edit stretches the window's end", {"n1"}, {}, {{"n1", 0.6}}, 1.38, 36480 - 22080},
      {"two notes far apart share one window", {"n2", "n0"}, {}, {}, 0.0, 64000},
  };
  for (const auto& c : cases) {
    TuningSettings s = keeping_formants();
    s.note_timing = c.timing;
    s.note_lengths = c.lengths;
    const auto bytes = render_preview(r.asset, r.analysis, s, c.ids, {}, r.controls);
    ASSERT_TRUE(bytes.ok()) << c.name << ": " << bytes.error().message;
    const Answer a = answer(*bytes);
    EXPECT_EQ(a.start, c.start) << c.name;
    EXPECT_EQ(a.frames(), c.frames) << c.name;
  }
}

TEST(NotePreview, RefusalsInTheirOrder) {
  const Recording& r = short_song();
  PitchAnalysis foreign = r.analysis;
  foreign.asset_id = "asset-8";
  struct Case {
    const char* name;
    std::vector<std::string> ids;
    TuningSettings settings;
    bool foreign;
    AppError error;
  };
  const auto refused = [](std::string_view message) {
    return AppError::make(ErrorCode::InvalidInput, "preview_note", message);
  };
  std::vector<Case> cases;
  {
    TuningSettings s = keeping_formants();
    // The split sits on the note's own start, so it is refused. The same case also has a foreign
    // analysis and an empty selection, which proves that splits are checked before both.
    s.note_splits = {{"n1", 1.5}};
    cases.push_back({"a split that no longer applies comes first, relabelled", {}, s, true,
                     refused("Split inside the note, at least 40 ms from either end.")});
  }
  cases.push_back({"an analysis of another recording", {"n1"}, keeping_formants(), true,
                   refused("This analysis belongs to another recording.")});
  cases.push_back({"nothing selected", {}, keeping_formants(), false, refused("Select at least one note to preview.")});
  cases.push_back({"a split part without its split", {"n1", "n1:a"}, keeping_formants(), false,
                   refused("A selected note is no longer in the current analysis.")});
  {
    TuningSettings s = keeping_formants();
    // Each push copies the settings, so the same object can be changed for the next case without
    // altering the earlier ones.
    s.note_timing = {{"n1", 0.6}};
    cases.push_back({"an offset beyond half a second", {"n1"}, s, false, refused("Invalid note timing offset.")});
    s.note_timing = {{"n1", NAN}};
    cases.push_back({"an offset that is not a number", {"n1"}, s, false, refused("Invalid note timing offset.")});
    // Moved by 0.5 s, n2 would start at 4.15 s, after the audio has ended. Moved by 0.1 s it
    // starts at 3.75 s, inside, but ends at 4.1 s, and that gets a different message.
    s.note_timing = {{"n2", 0.5}};
    cases.push_back({"a note played from beyond the end", {"n2"}, s, false,
                     refused("The selection is outside the recording.")});
    s.note_timing = {{"n2", 0.1}};
    cases.push_back({"a selected note moved past the end of the audio", {"n2"}, s, false,
                     refused("A selected timing move falls outside the preview audio.")});
  }
  {
    TuningSettings s = keeping_formants();
    // The bad entry names neither a selected nor an existing note, yet it stops the preview. This
    // error keeps the tune_audio label, while the split error above is relabelled preview_note.
    s.note_gain = {{"n1", 3.0}, {"gone", 1.0}};
    cases.push_back({"a stale volume edit anywhere", {"n1"}, s, false,
                     AppError::make(ErrorCode::InvalidInput, "tune_audio",
                                    "Invalid, duplicate or stale note volume edit.")});
  }
  for (const auto& c : cases) {
    const auto bytes = render_preview(r.asset, c.foreign ? foreign : r.analysis, c.settings, c.ids, {}, r.controls);
    ASSERT_FALSE(bytes.ok()) << c.name;
    EXPECT_EQ(bytes.error(), c.error) << c.name;
  }
}

TEST(NotePreview, SplitPartsAndDistantEditsDoNotStopAPreview) {
  const Recording& r = short_song();
  const std::vector<std::string> n1a{"n1:a"};
  TuningSettings split = keeping_formants();
  // The split at 1.75 s creates n1:a from 1.5 s to 1.75 s, so that id can now be selected and the
  // window opens at 1.5 − 0.12 = 1.38 s.
  split.note_splits = {{"n1", 1.75}};
  const auto part = render_preview(r.asset, r.analysis, split, n1a, {}, r.controls);
  ASSERT_TRUE(part.ok()) << part.error().message;
  EXPECT_EQ(answer(*part).start, 1.38);

  // n2's move would run past the recording's end; far from n0 it is simply left out.
  const std::vector<std::string> n0{"n0"};
  TuningSettings far = keeping_formants();
  far.note_timing = {{"n2", 0.1}};
  far.note_gain = {{"n3", -6.0}};
  const auto with_far = render_preview(r.asset, r.analysis, far, n0, {}, r.controls);
  const auto without = render_preview(r.asset, r.analysis, keeping_formants(), n0, {}, r.controls);
  ASSERT_TRUE(with_far.ok() && without.ok());
  // The window of n0 ends at 0.68 s, long before n3 at 2.5 s, so neither distant edit may change a
  // byte, start time included. The same move of n2 is refused when n2 itself is selected.
  EXPECT_EQ(*with_far, *without);
}

TEST(NotePreview, PhraseMovesTranslateTheAudioTheyCarry) {
  const Recording& r = short_song();
  const std::vector<TimingMove> moves{{1.4, 2.1, 1.4, 1.45}};
  const std::vector<std::string> ids{"n1"};
  const auto bytes = render_preview(r.asset, r.analysis, keeping_formants(), ids, moves, r.controls);
  ASSERT_TRUE(bytes.ok()) << bytes.error().message;
  const Answer a = answer(*bytes);
  EXPECT_EQ(a.start, 1.43);  // the note plays 50 ms later
  // Frame 22880 is 1.43 s, where the window opens. The moved stretch plays from 1.45 s to 2.15 s,
  // which holds frames 25600 (1.6 s) and 34000 (2.125 s) but not 35200 (2.2 s).
  const std::size_t first = 22880;
  // Inside the moved stretch each frame comes from 800 frames (50 ms) earlier; after it the
  // rendered recording is left where it was.
  EXPECT_EQ(a.code(25600 - first), wav_write::quantize(r.asset.samples[25600 - 800], 1.0f));
  EXPECT_EQ(a.code(34000 - first), wav_write::quantize(r.asset.samples[34000 - 800], 1.0f));
  EXPECT_EQ(a.code(35200 - first), wav_write::quantize(r.asset.samples[35200], 1.0f));
}

TEST(NotePreview, LoudPreviewsAreTurnedDownQuietOnesNeverUp) {
  struct Case {
    const char* name;
    float peak;
    std::int32_t code;
  };
  // 1.2 × (0.999 / 1.2) in 32-bit float is 0.999000013, a half step that rounds up.
  const Case cases[] = {{"a peak of 1.2 becomes 0.999", 1.2f, 8380220},
                        {"a peak of 0.9995, just over the guard, becomes 0.999", 0.9995f, 8380220},
                        {"a peak of 0.5 stays", 0.5f, 4194304}};
  for (const auto& c : cases) {
    Recording r = recording(4.0, 16000, {note("n1", 1.5, 2.0)});
    // Frame 28000 is 1.75 s, in the middle of the note, and this single spike stands above the 0.3
    // sine, so it sets the peak. In the preview it sits at 28000 − 22080, as the window opens at
    // 1.38 s.
    r.asset.samples[28000] = c.peak;
    const std::vector<std::string> ids{"n1"};
    const auto bytes = render_preview(r.asset, r.analysis, keeping_formants(), ids, {}, r.controls);
    ASSERT_TRUE(bytes.ok()) << c.name;
    const Answer a = answer(*bytes);
    EXPECT_EQ(a.code(28000 - 22080), c.code) << c.name;
  }
}

}  // namespace
}  // namespace pelmora::note_preview

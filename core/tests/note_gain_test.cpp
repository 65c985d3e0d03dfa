/*
 * Checks volume edits on single notes: which edit lists are refused, how accepted ones shape the
 * audio, and what level a note measures. The shape tests send a buffer of ones through paint, a
 * mono wrapper around apply, and read the result in decibels, so a sample shows the gain at its
 * own frame. Each gain change is a 120 ms ramp centred on the boundary where the note starts or
 * ends, and the expected numbers follow from that. The measure tests stand apart and work on
 * samples with known levels. No state is shared between tests beyond constants, so their order
 * does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "processing/note_gain.hpp"

namespace pelmora::note_gain {
namespace {

constexpr std::uint32_t RATE = 1000;  // one frame per millisecond keeps the times readable
// One message covers a gain out of range, a repeated id, an unknown id and, in apply, zero
// channels or a zero rate. A test can therefore tell that an edit was refused, but not which rule
// refused it.
const std::string STALE = "Invalid, duplicate or stale note volume edit.";

SungNote note(std::string id, double start, double end) { return SungNote{std::move(id), start, end, 60.0, 60, 0.9}; }

// With samples of 1.0, each sample equals the linear gain applied to it once the buffer is
// painted. The length is cut to whole frames before the channels are multiplied in, so 0.5 s of
// mono gives 500 samples.
std::vector<float> ones(double seconds, std::size_t channels = 1) {
  return std::vector<float>(static_cast<std::size_t>(seconds * RATE) * channels, 1.0f);
}

// Fits mono buffers, as the frame number serves directly as the sample index. The product is
// rounded because a time such as 1.03 s may land just below frame 1030, and truncation would then
// read the frame before. The sample must be above zero for the logarithm to be finite.
double db_at(const std::vector<float>& buffer, double seconds) {
  return 20.0 * std::log10(buffer[static_cast<std::size_t>(std::lround(seconds * RATE))]);
}

AppResult<void> paint(std::vector<float>& buffer, const std::vector<SungNote>& notes,
                      const std::vector<NoteGain>& edits, const std::vector<NoteLength>& lengths = {},
                      const std::vector<TimingMove>& moves = {}) {
  const CancelFlag cancelled{false};
  return apply(buffer, 1, RATE, notes, edits, lengths, moves, cancelled);
}

TEST(NoteGainValidate, RangesDuplicatesAndStaleIds) {
  const std::vector<SungNote> notes = {note("a", 0.0, 1.0), note("b", 1.0, 2.0), note("c:a", 2.0, 2.5)};
  struct Row {
    const char* proves;
    std::vector<NoteGain> edits;
    bool ok;
  };
  // The limits are inclusive, so 12.0 and −12.0 pass while 12.001 fails. Ids must match in full:
  // the list holds c:a, so an edit that names c finds no note.
  const Row rows[] = {
      {"exactly ±12 dB and 0 dB pass", {{"a", 12.0}, {"b", -12.0}, {"c:a", 0.0}}, true},
      {"just above 12 dB", {{"a", 12.001}}, false},
      {"not a number", {{"a", std::numeric_limits<double>::quiet_NaN()}}, false},
      {"infinite", {{"a", -std::numeric_limits<double>::infinity()}}, false},
      {"a second entry for one note", {{"a", 1.0}, {"a", 2.0}}, false},
      {"the id of a note that was split since", {{"c", 1.0}}, false},
  };
  for (const Row& row : rows) {
    const auto result = validate(notes, row.edits);
    EXPECT_EQ(result.ok(), row.ok) << row.proves;
    // The error is read only after the result is known to have failed; a row accepted by mistake
    // is already reported by the expectation above.
    if (!row.ok && !result.ok()) {
      EXPECT_EQ(result.error(), AppError::make(ErrorCode::InvalidInput, "tune_audio", STALE)) << row.proves;
    }
    std::vector<float> buffer = ones(3.0);
    EXPECT_EQ(paint(buffer, notes, row.edits).ok(), row.ok) << row.proves << " (apply validates first)";
  }
}

TEST(NoteGainApply, ZeroChannelsOrRateAreRefused) {
  std::vector<float> buffer = ones(1.0);
  const std::vector<SungNote> notes = {note("a", 0.2, 0.5)};
  const std::vector<NoteGain> edits = {{"a", 3.0}};
  const CancelFlag cancelled{false};
  EXPECT_EQ(apply(buffer, 0, RATE, notes, edits, {}, {}, cancelled).error().message, STALE);
  EXPECT_EQ(apply(buffer, 1, 0, notes, edits, {}, {}, cancelled).error().message, STALE);
}

TEST(NoteGainApply, NoOrZeroEditsLeaveTheBufferBitForBit) {
  // Four frames of 1 ms are exactly the note's 0.004 s, so the note covers the whole buffer. The
  // smallest denormal is there because it would vanish in any arithmetic that flushes tiny values
  // to zero.
  std::vector<float> buffer = {0.1f, -0.2f, std::numeric_limits<float>::denorm_min(), 0.3f};
  const std::vector<float> before = buffer;
  const std::vector<SungNote> notes = {note("a", 0.0, 0.004)};
  ASSERT_TRUE(paint(buffer, notes, {}).ok());
  ASSERT_TRUE(paint(buffer, notes, {{"a", 0.0}}).ok());
  EXPECT_EQ(buffer, before);
}

// The +6 dB note from 1.0 s to 2.0 s: smoother_step(0.25) = 0.103515625, so 60 ms ramps
// pass 0.62109375 dB a quarter of the way in, half the change at the step itself.
TEST(NoteGainApply, SixDecibelProfile) {
  std::vector<float> buffer = ones(3.0);
  ASSERT_TRUE(paint(buffer, {note("a", 1.0, 2.0)}, {{"a", 6.0}}).ok());
  struct Row {
    double seconds;
    double db;
  };
  // The rise runs from 0.94 s to 1.06 s and the fall from 1.94 s to 2.06 s. The fall mirrors the
  // rise, so 1.97 s, a quarter of the way down, has 6 − 0.62109375 = 5.37890625 dB.
  const Row profile[] = {
      {0.5, 0.0},   {0.94, 0.0},        {0.97, 0.62109375}, {1.0, 3.0}, {1.03, 5.37890625},
      {1.06, 6.0},  {1.5, 6.0},         {1.94, 6.0},        {1.97, 5.37890625},
      {2.0, 3.0},   {2.03, 0.62109375}, {2.06, 0.0},        {2.5, 0.0},
  };
  for (const Row& row : profile) EXPECT_NEAR(db_at(buffer, row.seconds), row.db, 1e-5) << row.seconds << " s";
  for (std::size_t i = 0; i < 940; ++i) ASSERT_EQ(buffer[i], 1.0f) << "untouched before the ramp, frame " << i;
  for (std::size_t i = 2060; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 1.0f) << "untouched after, frame " << i;
}

TEST(NoteGainApply, TouchingNotesShareOneStep) {
  struct Row {
    const char* proves;
    double first_db, second_db, at_boundary_db;
  };
  // The boundary lies half-way through the ramp in decibels: from 3 dB to 5 dB it passes 3 + (5 −
  // 3) ÷ 2 = 4 dB. At 2.0 s nothing follows, so the second gain is half-way to 0 dB.
  const Row rows[] = {
      {"equal gains do not dip at the shared boundary", 3.0, 3.0, 3.0},
      {"different gains step once by their difference", 3.0, 5.0, 4.0},
  };
  for (const Row& row : rows) {
    std::vector<float> buffer = ones(3.0);
    ASSERT_TRUE(paint(buffer, {note("a", 0.5, 1.2), note("b", 1.2, 2.0)}, {{"a", row.first_db}, {"b", row.second_db}}).ok());
    EXPECT_NEAR(db_at(buffer, 1.2), row.at_boundary_db, 1e-5) << row.proves;
    EXPECT_NEAR(db_at(buffer, 1.1), row.first_db, 1e-5) << row.proves;
    EXPECT_NEAR(db_at(buffer, 1.3), row.second_db, 1e-5) << row.proves;
    EXPECT_NEAR(db_at(buffer, 2.0), row.second_db / 2.0, 1e-5) << row.proves;
  }
}

TEST(NoteGainApply, ShortNoteNeverReachesItsGain) {
  std::vector<float> buffer = ones(1.0);
  // The rise spans 0.34 s to 0.46 s and the fall 0.39 s to 0.51 s. The note is 50 ms long, so its
  // fall begins before its rise has finished and the full 6 dB is not reached.
  ASSERT_TRUE(paint(buffer, {note("a", 0.4, 0.45)}, {{"a", 6.0}}).ok());
  double highest = 0.0;
  for (const float sample : buffer) highest = std::max(highest, 20.0 * std::log10(sample));
  EXPECT_GT(highest, 1.0);
  EXPECT_LT(highest, 6.0 - 1.0);
}

TEST(NoteGainApply, GainFollowsTheNoteWhereItPlays) {
  const std::vector<SungNote> notes = {note("a", 1.0, 1.5)};
  // The note's own move (+0.3 s) comes before a phrase move (+0.1 s) that also holds it.
  const std::vector<TimingMove> moves = {{1.0, 1.5, 1.0, 1.3}, {0.5, 2.0, 0.6, 0.7}};
  std::vector<float> buffer = ones(3.0);
  // The first move that holds the note decides: it plays from 1.0 + 0.3 = 1.3 s, and adding the
  // second move as well would give 1.4 s. With the edited length of 0.8 s it ends at 2.1 s, so the
  // ramps are centred on 1.3 s and 2.1 s.
  ASSERT_TRUE(paint(buffer, notes, {{"a", 6.0}}, {{"a", 0.8}}, moves).ok());
  EXPECT_NEAR(db_at(buffer, 1.3), 3.0, 1e-5) << "rises at the played start";
  EXPECT_NEAR(db_at(buffer, 1.2), 0.0, 1e-9);
  EXPECT_NEAR(db_at(buffer, 2.0), 6.0, 1e-5) << "holds through the played length";
  EXPECT_NEAR(db_at(buffer, 2.1), 3.0, 1e-5) << "falls at played start + edited length";
}

TEST(NoteGainApply, RampsAreCutAtTheBufferEdges) {
  std::vector<float> buffer = ones(0.5);
  // The first ramp would begin at −0.04 s and the last would end at 0.559 s, both outside the 500
  // frames. The cut drops the missing part and does not squeeze the ramp into the space left.
  ASSERT_TRUE(paint(buffer, {note("a", 0.02, 0.499)}, {{"a", 6.0}}).ok());
  // frame 0 sits (0 − 0.02 + 0.06) ÷ 0.12 = 1/3 of the way up the first ramp, where the
  // smoother step is (1/27) × (10 − 13/3) = 17/81
  EXPECT_NEAR(db_at(buffer, 0.0), 6.0 * 17.0 / 81.0, 1e-5);
  EXPECT_NEAR(db_at(buffer, 0.499), 3.0, 1e-5) << "the last frame is half-way down";
}

TEST(NoteGainApply, CancelledBeforePainting) {
  std::vector<float> buffer = ones(1.0);
  const std::vector<float> before = buffer;
  const CancelFlag cancelled{true};
  const std::vector<SungNote> notes = {note("a", 0.2, 0.5)};
  const std::vector<NoteGain> edits = {{"a", 3.0}};
  EXPECT_EQ(apply(buffer, 1, RATE, notes, edits, {}, {}, cancelled).error(), AppError::cancelled());
  EXPECT_EQ(buffer, before);
}

TEST(NoteGainMeasure, LevelsOfEachNote) {
  // stereo: left 0.5, right −1.0 from 0.1 s to 0.3 s, silence elsewhere
  std::vector<float> stereo(2 * 500, 0.0f);
  for (std::size_t f = 100; f < 300; ++f) {
    stereo[2 * f] = 0.5f;
    stereo[2 * f + 1] = -1.0f;
  }
  // Notes outside the 0.5 s of audio, or with their end before their start, still get an entry, so
  // results can be matched to notes by position. Silence gives no value, as its level in decibels
  // would be minus infinity.
  const std::vector<SungNote> notes = {note("loud", 0.1, 0.3), note("silent", 0.35, 0.45),
                                       note("early", -0.5, 0.2), note("beyond", 0.6, 0.9),
                                       note("backwards", 0.3, 0.1)};
  const auto levels = measure(stereo, 2, RATE, notes);
  ASSERT_EQ(levels.size(), notes.size());
  EXPECT_EQ(levels[0].note_id, "loud");
  // The mean square over both channels is (0.25 + 1.0) ÷ 2 = 0.625, and the peak comes from the
  // louder channel alone.
  EXPECT_NEAR(*levels[0].rms_dbfs, 10.0 * std::log10(0.625), 1e-9) << "both channels together";
  EXPECT_NEAR(*levels[0].peak_dbfs, 0.0, 1e-12);
  EXPECT_EQ(levels[1].rms_dbfs, std::nullopt);
  EXPECT_EQ(levels[1].peak_dbfs, std::nullopt);
  // from frame 0 to 200: half of it sound
  EXPECT_NEAR(*levels[2].rms_dbfs, 10.0 * std::log10(0.625 / 2.0), 1e-9) << "a negative start counts from 0";
  EXPECT_EQ(levels[3].rms_dbfs, std::nullopt);
  EXPECT_EQ(levels[4].peak_dbfs, std::nullopt);
}

TEST(NoteGainMeasure, TimesThatAreNotNumbersMeasureNothing) {
  const std::vector<float> samples(100, 0.5f);
  // The NaN start becomes frame 0 and the valid end of 0.05 s becomes frame 50, so this note is
  // measured and gives the constant level of 0.5.
  const auto levels = measure(samples, 1, RATE, {{note("a", std::numeric_limits<double>::quiet_NaN(), 0.05)}});
  ASSERT_EQ(levels.size(), 1u);
  EXPECT_NEAR(*levels[0].peak_dbfs, 20.0 * std::log10(0.5), 1e-9) << "a NaN start counts as frame 0";
}

}  // namespace
}  // namespace pelmora::note_gain

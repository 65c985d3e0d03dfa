/*
 * Checks that whole sung phrases are shifted toward a beat grid as far as the strength, an 80 ms
 * limit and the surrounding pauses allow, and that settings out of range are refused. Recordings
 * are synthesised from tones and silence, and the output handed to apply begins as a copy of the
 * source, so the returned moves and the samples can both be compared. The same settings pass
 * through validate for the range rules, through apply for a render and through automatic_moves for
 * the moves without a render. Expected shifts are frame counts at 48 kHz, where 48 frames are 1
 * ms.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string_view>
#include <vector>

#include "processing/quantization.hpp"

namespace pelmora::quantization {
namespace {

constexpr std::uint32_t SR = 48000;
constexpr std::size_t HOP = 480;  // 10 ms at 48 kHz
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Compared character for character, en dashes included, so a rewording of the message has to be
// repeated here.
constexpr std::string_view TEMPO_REFUSED = "Choose a tempo from 40–240 BPM, a valid beat grid, and strength from 0–100%.";

QuantizationSettings grid(double strength = 1.0) {
  // 120 BPM in eighths: lines every 0.25 s at 0.1, 0.35, 0.6, …
  return QuantizationSettings{true, 120.0, 0.1, 2, strength};
}

// Silence with a 220 Hz tone over each [start, end) frame range.
std::vector<float> phrases(std::size_t frames, std::vector<std::pair<std::size_t, std::size_t>> loud) {
  std::vector<float> samples(frames, 0.0f);
  for (const auto& [start, end] : loud) {
    // The end frame is excluded and must not pass the vector's size, as the write is unchecked.
    // The sine runs on the absolute frame number, so separate phrases keep one common phase.
    for (std::size_t f = start; f < end; ++f) {
      samples[f] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 220.0 * static_cast<double>(f) / SR));
    }
  }
  return samples;
}

AppResult<std::vector<TimingMove>> run(const std::vector<float>& source, std::vector<float>& output,
                                       const QuantizationSettings& settings) {
  const CancelFlag cancelled{false};
  return apply(source, output, 1, SR, settings, cancelled);
}

TEST(QuantizationValidate, BoundsAndGrid) {
  struct Row {
    const char* proves;
    QuantizationSettings settings;
    bool ok;
  };
  // Both ends of each range are accepted: 40 and 240 BPM, -30 and 30 s, strength 0 and 1. Each
  // refused row breaks one rule and keeps the other values valid, so a failure points at that
  // rule. The NaN rows matter because comparisons with NaN are false: a check written as "below
  // the minimum or above the maximum" would let NaN pass.
  const Row rows[] = {
      {"slowest tempo, earliest phase, no strength", {true, 40.0, -30.0, 1, 0.0}, true},
      {"fastest tempo, latest phase, full strength", {true, 240.0, 30.0, 4, 1.0}, true},
      {"tempo just below 40", {true, 39.9, 0.0, 2, 1.0}, false},
      {"tempo just above 240", {true, 240.1, 0.0, 2, 1.0}, false},
      {"phase beyond 30 s", {true, 120.0, 30.5, 2, 1.0}, false},
      {"strength above 1", {true, 120.0, 0.0, 2, 1.01}, false},
      {"three lines per beat", {true, 120.0, 0.0, 3, 1.0}, false},
      {"tempo not a number", {true, NaN, 0.0, 2, 1.0}, false},
      {"phase not a number", {true, 120.0, NaN, 2, 1.0}, false},
      {"strength not a number", {true, 120.0, 0.0, 2, NaN}, false},
      {"disabled settings are checked too", {false, 300.0, 0.0, 2, 1.0}, false},
  };
  for (const Row& row : rows) {
    const auto result = validate(row.settings);
    EXPECT_EQ(result.ok(), row.ok) << row.proves;
    if (!result.ok()) {
      EXPECT_EQ(result.error(), AppError::make(ErrorCode::InvalidInput, "tune_audio", TEMPO_REFUSED)) << row.proves;
    }
  }
}

TEST(QuantizationApply, InvalidDisabledSettingsFailARenderButNotAutomaticMoves) {
  const std::vector<float> source = phrases(3 * SR, {{59040, 96000}});
  std::vector<float> output = source;
  // Disabled and out of range at once: apply still checks the record, while automatic_moves
  // further down answers with an empty list.
  const QuantizationSettings fast{false, 300.0, 0.1, 2, 1.0};
  EXPECT_EQ(run(source, output, fast).error().message, TEMPO_REFUSED);

  AudioAsset recording;
  recording.metadata.channels = 1;
  recording.metadata.sample_rate_hz = SR;
  recording.samples = source;
  TuningSettings settings;
  settings.quantization = fast;
  const auto automatic = automatic_moves(recording, settings);
  ASSERT_TRUE(automatic.ok());
  EXPECT_TRUE(automatic->empty());
  // NaN > 0 is false, so this enabled record counts as having no strength and its 300 BPM raises
  // no error. With strength 1.0 the same tempo is refused.
  settings.quantization = QuantizationSettings{true, 300.0, 0.1, 2, NaN};
  EXPECT_TRUE(automatic_moves(recording, settings).ok()) << "a strength that is not a number is not above 0";
  settings.quantization = QuantizationSettings{true, 300.0, 0.1, 2, 1.0};
  EXPECT_EQ(automatic_moves(recording, settings).error().message, TEMPO_REFUSED);
}

TEST(QuantizationApply, NothingMovesWithoutStrengthOrSound) {
  struct Row {
    const char* proves;
    std::vector<float> source;
    QuantizationSettings settings;
  };
  // At full strength a quiet radius is 110 ms, 5280 frames. Frame 9600 leaves 200 ms before the
  // phrase and an end at 3 * SR - 10000 leaves about 208 ms after it, both short of 220 ms. Frame
  // 64800 is 1.35 s, which is 0.1 + 5 × 0.25, so that phrase has no distance to cover.
  const Row rows[] = {
      {"strength 0", phrases(3 * SR, {{59040, 96000}}), grid(0.0)},
      {"disabled", phrases(3 * SR, {{59040, 96000}}), QuantizationSettings{false, 120.0, 0.1, 2, 1.0}},
      {"a silent recording", std::vector<float>(3 * SR, 0.0f), grid()},
      {"a phrase starting under two quiet radii (220 ms) after the beginning", phrases(3 * SR, {{9600, 50000}}), grid()},
      {"a phrase ending under two quiet radii before the end", phrases(3 * SR, {{59040, 3 * SR - 10000}}), grid()},
      {"a phrase already on a grid line", phrases(3 * SR, {{64800, 96000}}), grid()},
  };
  for (const Row& row : rows) {
    std::vector<float> output = row.source;
    const auto moves = run(row.source, output, row.settings);
    ASSERT_TRUE(moves.ok()) << row.proves;
    EXPECT_TRUE(moves->empty()) << row.proves;
    EXPECT_EQ(output, row.source) << row.proves;
  }
}

// 48 kHz, 120 BPM in eighths from 0.1 s, full strength: the phrase at 1.23 s has its nearest
// line at 1.35 s; the move is clamped to 80 ms (3840 frames), so it now starts at 1.31 s.
// Left boundary: the quiet hop nearest the middle of [0, 59040) is 29280 (a tie with 29760,
// the earlier wins); right boundary: the middle of [96000, 168000) is 132000.
TEST(QuantizationApply, PhraseAt123MovesTo131) {
  const std::vector<float> source = phrases(168000, {{59040, 96000}});
  std::vector<float> output = source;
  const auto moves = run(source, output, grid());
  ASSERT_TRUE(moves.ok());
  ASSERT_EQ(moves->size(), 1u);
  const TimingMove& move = (*moves)[0];
  EXPECT_DOUBLE_EQ(move.source_seconds, 1.23);
  EXPECT_DOUBLE_EQ(move.target_seconds, 1.31);
  // Each crossfade takes 960 frames, 20 ms. Between them the output frames 30240 to 131040 read
  // the source 3840 frames earlier, from 26400 to 127200, which is 0.55 s to 2.65 s.
  EXPECT_DOUBLE_EQ(move.source_start_seconds, (29280.0 + 960.0 - 3840.0) / SR) << "crossfade left out";
  EXPECT_DOUBLE_EQ(move.source_end_seconds, (132000.0 - 960.0 - 3840.0) / SR) << "crossfade left out";
  for (std::size_t f = 29280 + 960; f < 132000 - 960; ++f) {
    ASSERT_EQ(output[f], source[f - 3840]) << "frame " << f << " is the source, displaced";
  }
  for (std::size_t f = 0; f < 29280; ++f) ASSERT_EQ(output[f], source[f]) << "before the left boundary";

  AudioAsset recording;
  recording.metadata.channels = 1;
  recording.metadata.sample_rate_hz = SR;
  recording.samples = source;
  TuningSettings settings;
  settings.quantization = grid();
  // The moves worked out without a render must equal the render's own, boundaries included, so the
  // two lists are compared whole.
  const auto automatic = automatic_moves(recording, settings);
  ASSERT_TRUE(automatic.ok());
  EXPECT_EQ(*automatic, *moves);
}

TEST(QuantizationApply, PausesSplitPhrasesAndNeedRoomForABoundary) {
  // Phrase A from 1.23 s for 0.5 s, then a pause of so many quiet hops, then phrase B.
  struct Row {
    const char* proves;
    std::size_t quiet_hops;
    double strength;
    std::vector<std::int64_t> shifts;  // frames, in phrase order
  };
  // The 80 ms limit applies before the strength. In the last row A is 120 ms from its line, is
  // held to 80 ms and halved to 40 ms, 1920 frames. B starts at frame 91680, 1.91 s, and its
  // nearest line is 1.85 s, so half of -60 ms gives -1440. The pause of 180 ms is shorter than two
  // radii of 110 ms but longer than two of 70 ms.
  const Row rows[] = {
      {"17 quiet hops keep one phrase, moved as a whole", 17, 1.0, {3840}},
      {"18 quiet hops make two phrases, and no boundary fits between them", 18, 1.0, {}},
      {"at strength 0.5 the 70 ms quiet radius fits and both phrases move", 18, 0.5, {1920, -1440}},
  };
  for (const Row& row : rows) {
    const std::size_t a_end = 59040 + 24000;
    const std::size_t b_start = a_end + row.quiet_hops * HOP;
    const std::vector<float> source = phrases(b_start + 24000 + SR, {{59040, a_end}, {b_start, b_start + 24000}});
    std::vector<float> output = source;
    const auto moves = run(source, output, grid(row.strength));
    ASSERT_TRUE(moves.ok()) << row.proves;
    std::vector<std::int64_t> shifts;
    for (const TimingMove& move : *moves) {
      // Rounding is needed because the difference of two times in seconds is seldom a whole frame
      // count in floating point.
      shifts.push_back(std::llround((move.target_seconds - move.source_seconds) * SR));
    }
    EXPECT_EQ(shifts, row.shifts) << row.proves;
  }
}

// A last pause of two quiet radii and two hops puts the only right boundary 120 ms after the
// phrase: 50 ms of guard and crossfade leave 70 ms of the 80 ms wanted.
TEST(QuantizationApply, LimitedRoomMovesOnlyAsFarAsItAllows) {
  const std::vector<float> source = phrases(96000 + 11520, {{59040, 96000}});
  std::vector<float> output = source;
  const auto moves = run(source, output, grid());
  ASSERT_TRUE(moves.ok());
  ASSERT_EQ(moves->size(), 1u);
  EXPECT_EQ(std::llround(((*moves)[0].target_seconds - (*moves)[0].source_seconds) * SR), 3360);
}

TEST(QuantizationApply, BreathAboveTheQuietLevelKeepsSplicePointsAway) {
  // A breath at 3% of the voice (below the singing threshold, above the quiet one) fills the
  // whole pause after the phrase: no boundary there, so the phrase stays.
  std::vector<float> source = phrases(168000, {{59040, 96000}});
  // The amplitude is 0.009 against the voice's 0.3. The silence before the phrase still offers a
  // left boundary, so the test also shows that one boundary is not enough for a move.
  for (std::size_t f = 96000; f < 168000; ++f) {
    source[f] = static_cast<float>(0.3 * 0.03 * std::sin(2.0 * std::numbers::pi * 700.0 * static_cast<double>(f) / SR));
  }
  std::vector<float> output = source;
  const auto moves = run(source, output, grid());
  ASSERT_TRUE(moves.ok());
  EXPECT_TRUE(moves->empty());
  EXPECT_EQ(output, source);
}

TEST(QuantizationApply, CancelledRenderFails) {
  const std::vector<float> source = phrases(168000, {{59040, 96000}});
  std::vector<float> output = source;
  // Raised before the call, on a recording whose phrase would otherwise move, so the error comes
  // from the flag.
  const CancelFlag cancelled{true};
  EXPECT_EQ(apply(source, output, 1, SR, grid(), cancelled).error(), AppError::cancelled());
}

}  // namespace
}  // namespace pelmora::quantization

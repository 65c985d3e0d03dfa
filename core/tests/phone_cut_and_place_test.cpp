// The phone engine's note moves on a buffer whose every sample is distinct, so where each
// sample came from can be read back exactly.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "cut_and_place.hpp"
#include "processing/note_timing.hpp"

namespace pelmora::phone {
namespace {

constexpr std::uint32_t RATE = 1000;  // 3 frames of fade
constexpr std::size_t FRAMES = 3000;

SungNote note(std::string id, double start, double end) {
  SungNote n;
  n.id = std::move(id);
  n.start_seconds = start;
  n.end_seconds = end;
  return n;
}

std::vector<float> numbered(std::size_t channels) {
  std::vector<float> buffer(FRAMES * channels);
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = float(i + 1) / float(buffer.size());
  return buffer;
}

double rise(std::size_t d) { return d >= 3 ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * double(d) / 3.0); }

const std::vector<SungNote> NOTES = {note("a", 0.5, 0.7), note("b", 1.0, 1.4), note("c", 2.0, 2.2)};

TEST(PhoneCutAndPlace, AMovedNoteLeavesSilenceAndLandsWholeBetweenItsFades) {
  for (std::size_t channels : {1u, 2u}) {
    const std::vector<float> source = numbered(channels);
    std::vector<float> buffer = source;
    std::vector<TimingMove> moves;
    const std::vector<NoteTiming> edits = {{"b", 0.3}};
    ASSERT_TRUE(cut_and_place(buffer, channels, RATE, NOTES, edits, moves, CancelFlag{false}).ok());
    const auto at = [&](const std::vector<float>& b, std::size_t frame, std::size_t c) { return b[frame * channels + c]; };
    for (std::size_t c = 0; c < channels; ++c) {
      for (std::size_t k = 0; k < 400; ++k) {
        const std::size_t d = std::min(k, 399 - k);
        const std::size_t from = 1000 + k;
        const std::size_t to = 1300 + k;
        if (from < 1300) {  // the old place short of the landing: faded out, then silent
          EXPECT_FLOAT_EQ(at(buffer, from, c), at(source, from, c) * float(1.0 - rise(d)));
        }
        // Landing, the note fades in over what lies there: the old place, faded out, up to
        // frame 1400, the untouched recording after it.
        const double left = to < 1400 ? 1.0 - rise(std::min(to - 1000, 1399 - to)) : 1.0;
        const double under = at(source, to, c) * left;
        const double w = rise(d);
        EXPECT_FLOAT_EQ(at(buffer, to, c), float((1.0 - w) * under + w * at(source, from, c))) << "frame " << to;
      }
      EXPECT_EQ(at(buffer, 999, c), at(source, 999, c));   // before the note: untouched
      EXPECT_EQ(at(buffer, 1700, c), at(source, 1700, c));  // after the landing: untouched
    }
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0], (TimingMove{1.0, 1.4, 1.0, 1.3}));
  }
}

TEST(PhoneCutAndPlace, NoteMovesComeFirstAndANoteInsideAPhraseMoveIsLiftedFromItsMovedPlace) {
  const std::vector<float> source = numbered(1);
  std::vector<float> buffer = source;
  const TimingMove phrase{1.8, 2.4, 1.8, 1.85};  // carries "c" 50 ms later
  std::vector<TimingMove> moves = {phrase};
  const std::vector<NoteTiming> edits = {{"a", 0.0}, {"c", 0.2}};
  ASSERT_TRUE(cut_and_place(buffer, 1, RATE, NOTES, edits, moves, CancelFlag{false}).ok());
  EXPECT_EQ(moves, (std::vector<TimingMove>{{0.5, 0.7, 0.5, 0.5}, {2.0, 2.2, 2.0, 2.2}, phrase}));
  EXPECT_EQ(buffer[2200 + 100], source[2050 + 100]);
  EXPECT_EQ(buffer[600], source[600]);  // an edit that moves nothing leaves the audio alone
}

TEST(PhoneCutAndPlace, RefusesBadEditsBeforeTouchingTheBuffer) {
  const std::string_view invalid = "Invalid or duplicate note timing edit.";
  const std::string_view outside = "This timing move goes outside the recording.";
  const std::string_view overlap =
      "This timing move overlaps another note. Move it less, or reset the neighbouring note's timing.";
  const struct {
    const char* what;
    std::vector<NoteTiming> edits;
    std::string_view message;
  } cases[] = {
      {"beyond half a second", {{"b", 0.5001}}, invalid},
      {"not finite", {{"b", NAN}}, invalid},
      {"twice for one note", {{"b", 0.1}, {"b", 0.2}}, invalid},
      {"of no note", {{"z", 0.1}}, invalid},
      {"before the start", {{"a", -0.5}}, outside},
      {"past the end", {{"c", 0.5}, {"b", 0.0}}, outside},
      {"onto a neighbour", {{"a", 0.45}}, overlap},
      {"onto a neighbour's edited place", {{"a", 0.0}, {"b", -0.31}}, overlap},
  };
  for (const auto& c : cases) {
    const std::vector<float> source = numbered(1);
    std::vector<float> buffer = source;
    std::vector<TimingMove> moves;
    std::vector<SungNote> notes = NOTES;
    notes[0] = note("a", 0.2, 0.7);
    notes[2] = note("c", 2.5, 2.9);
    const auto result = cut_and_place(buffer, 1, RATE, notes, c.edits, moves, CancelFlag{false});
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.error(), AppError::make(ErrorCode::InvalidInput, "tune_audio", c.message)) << c.what;
    EXPECT_EQ(buffer, source) << c.what;
    EXPECT_TRUE(moves.empty()) << c.what;
  }
}

// A note 0.2 s clear of both neighbours may land against either one, within 0.00001 s, and is
// refused one step further, wherever the phrase moves put that neighbour. Only the middle note
// is edited, so its own check is the one that must see both sides.
TEST(PhoneCutAndPlace, EitherNeighbourRefusesALandingOnIt) {
  const std::string_view overlap =
      "This timing move overlaps another note. Move it less, or reset the neighbouring note's timing.";
  const std::vector<SungNote> notes = {note("p", 0.5, 1.0), note("n", 1.2, 2.0), note("x", 2.2, 2.7)};
  const TimingMove p_later{0.4, 1.1, 0.5, 0.6};   // the previous note plays until 1.1 s
  const TimingMove x_earlier{2.1, 2.8, 2.2, 2.1};  // the next note plays from 2.1 s
  const struct {
    const char* what;
    double offset;
    std::vector<TimingMove> moves;
    bool refused;
  } cases[] = {
      {"against the previous note", -0.2, {}, false},
      {"0.000005 s into the previous note", -0.200005, {}, false},
      {"0.00002 s into the previous note", -0.20002, {}, true},
      {"against the next note", 0.2, {}, false},
      {"0.000005 s into the next note", 0.200005, {}, false},
      {"0.00002 s into the next note", 0.20002, {}, true},
      {"against a previous note a phrase move put later", -0.1, {p_later}, false},
      {"0.00002 s into a previous note a phrase move put later", -0.10002, {p_later}, true},
      {"against a next note a phrase move put earlier", 0.1, {x_earlier}, false},
      {"0.00002 s into a next note a phrase move put earlier", 0.10002, {x_earlier}, true},
  };
  for (const auto& c : cases) {
    const std::vector<float> source = numbered(1);
    std::vector<float> buffer = source;
    std::vector<TimingMove> moves = c.moves;
    const std::vector<NoteTiming> edits = {{"n", c.offset}};
    const auto result = cut_and_place(buffer, 1, RATE, notes, edits, moves, CancelFlag{false});
    if (!c.refused) {
      EXPECT_TRUE(result.ok()) << c.what << ": " << (result.ok() ? "" : result.error().message);
      continue;
    }
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.error(), AppError::make(ErrorCode::InvalidInput, "tune_audio", overlap)) << c.what;
    EXPECT_EQ(buffer, source) << c.what;
    EXPECT_EQ(moves, c.moves) << c.what;
  }
}

TEST(PhoneCutAndPlace, TouchingWithinTheToleranceIsAllowedAndACancelStopsIt) {
  std::vector<float> buffer = numbered(1);
  std::vector<TimingMove> moves;
  EXPECT_TRUE(cut_and_place(buffer, 1, RATE, NOTES, std::vector<NoteTiming>{{"b", -0.300005}}, moves, CancelFlag{false}).ok());
  const auto cancelled = cut_and_place(buffer, 1, RATE, NOTES, std::vector<NoteTiming>{{"b", 0.1}}, moves, CancelFlag{true});
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error(), AppError::cancelled());
}

}  // namespace
}  // namespace pelmora::phone

/*
 * Checks timing and length edits of notes in two stages, and the helpers beneath them.
 * resolve_with_lengths turns requested offsets into ones that fit between the neighbours, or
 * refuses them. apply_with_lengths takes offsets as given, refuses those that do not fit, moves
 * the audio and puts the note moves in front of the phrase moves it was handed. Retime and fit are
 * also called directly, to reach limits in frames and in stretch factors. The rendering tests use
 * deterministic noise with tone bursts, so a frame that was moved or altered can be told from one
 * left alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "processing/note_timing.hpp"

namespace pelmora::note_timing {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// What a refused timing edit tells the user, word for word.
constexpr std::string_view RESIZED_GONE = "This resized note no longer exists.";
// Also the answer to a length that is not a number and to two lengths for one note, so it does not
// always mean that the length was out of range.
constexpr std::string_view LENGTH_RANGE = "Note length must be between half and twice its original length.";
// Covers offsets beyond ±0.5 s or not a number, repeated entries, and entries that name no note.
constexpr std::string_view INVALID_EDIT = "Invalid or duplicate note timing edit.";
// Returned by resolve_with_lengths when a note is longer than the space between its neighbours, so
// that no offset could make it fit.
constexpr std::string_view NO_ROOM =
    "There is no room for this timing edit. Reset its timing or reduce phrase quantization.";
constexpr std::string_view OUTSIDE = "This timing move goes outside the recording.";
constexpr std::string_view OVERLAP =
    "This timing move overlaps another note. Move it less, or reset the neighbouring note's timing.";

SungNote note(std::string id, double start, double end) { return SungNote{std::move(id), start, end, 60.0, 60, 0.9}; }

AppError invalid(std::string_view message) { return AppError::make(ErrorCode::InvalidInput, "tune_audio", message); }

// One call of resolve_with_lengths and its expected outcome. The order of fitted matters: timing
// entries come first in their own order, then notes that have just a length edit. An empty error
// means that the call must succeed, even where fitted is empty too.
struct Resolution {
  const char* proves;
  std::vector<SungNote> notes;
  std::vector<NoteTiming> timing;
  std::vector<NoteLength> lengths;
  std::vector<TimingMove> moves;
  double duration;
  std::vector<NoteTiming> fitted;  // empty with an error
  std::string_view error;
};

// A failed assertion leaves this helper but not the caller's loop, so the remaining rows still
// run. The sizes are asserted equal before the loop because it indexes both lists.
void expect_resolution(const Resolution& row) {
  const auto result = resolve_with_lengths(row.notes, row.timing, row.moves, row.duration, row.lengths);
  if (!row.error.empty()) {
    ASSERT_FALSE(result.ok()) << row.proves;
    EXPECT_EQ(result.error(), invalid(row.error)) << row.proves;
    return;
  }
  ASSERT_TRUE(result.ok()) << row.proves << ": " << result.error().message;
  ASSERT_EQ(result->size(), row.fitted.size()) << row.proves;
  for (std::size_t i = 0; i < row.fitted.size(); ++i) {
    EXPECT_EQ((*result)[i].note_id, row.fitted[i].note_id) << row.proves;
    EXPECT_NEAR((*result)[i].offset_seconds, row.fitted[i].offset_seconds, 1e-12) << row.proves;
  }
}

TEST(ResolveWithLengths, FitsMovesBetweenTheNeighbours) {
  const SungNote a = note("a", 0.0, 1.0);
  const SungNote b = note("b", 1.2, 2.0);
  // In the first row a may end no later than 1.2 s, where b starts, so 0.4 is cut to 0.2. When
  // both notes are edited, a goes first and ends at 1.4 s; b asked for 0.8 s but has to start at
  // 1.4 s, which turns its −0.4 into +0.2. In the last row m needs 1.5 s and has 1.0 s.
  const Resolution rows[] = {
      {"a move into an unedited follower ends where it starts", {a, b}, {{"a", 0.4}}, {}, {}, 3.0, {{"a", 0.2}}, ""},
      {"the earlier note keeps its move and the later starts at its end",
       {a, b}, {{"a", 0.4}, {"b", -0.4}}, {}, {}, 2.5, {{"a", 0.4}, {"b", 0.2}}, ""},
      {"a note cannot start before 0", {note("a", 0.1, 1.0)}, {{"a", -0.3}}, {}, {}, 2.0, {{"a", -0.1}}, ""},
      {"the last note ends at the duration", {note("a", 1.0, 2.0)}, {{"a", 0.4}}, {}, {}, 2.2, {{"a", 0.2}}, ""},
      {"a length-only edit is listed at its automatic offset, 0 without phrase moves",
       {a, b}, {}, {{"b", 0.4}}, {}, 3.0, {{"b", 0.0}}, ""},
      {"a length-only edit inside a phrase move keeps that move",
       {a, b}, {}, {{"b", 0.4}}, {{1.1, 2.1, 1.2, 1.25}}, 3.0, {{"b", 0.05}}, ""},
      {"length entries follow the timing entries", {a, b}, {{"b", 0.1}}, {{"a", 1.0}}, {}, 3.0,
       {{"b", 0.1}, {"a", 0.0}}, ""},
      {"an unchanged automatic offset stays where the phrase move put it",
       {a, b}, {{"b", 0.05}}, {}, {{1.1, 2.1, 1.2, 1.25}}, 3.0, {{"b", 0.05}}, ""},
      {"no edits, no answer", {a, b}, {}, {}, {}, 3.0, {}, ""},
      {"a resized note with no space between its neighbours",
       {a, note("m", 1.0, 2.0), note("c", 2.0, 3.0)}, {}, {{"m", 1.5}}, {}, 3.0, {}, NO_ROOM},
  };
  for (const Resolution& row : rows) expect_resolution(row);
}

// A note 0.2 s clear of both neighbours may close either gap exactly; a request one step
// beyond is fitted back to the neighbour, on either side, wherever that neighbour now plays.
TEST(ResolveWithLengths, EitherNeighbourStopsAMoveAtItsEdge) {
  const SungNote p = note("p", 0.0, 1.0);
  const SungNote n = note("n", 1.2, 2.0);
  const SungNote x = note("x", 2.2, 3.0);
  const std::vector<SungNote> notes = {p, n, x};
  // A millisecond is far above the comparison tolerance of 1e-12, so an offset that was passed
  // through without fitting would fail the row.
  const double step = 0.001;
  // The range of this move holds x but not n, so it brings the neighbour closer and leaves the
  // edited note alone. The gap after n shrinks from 0.2 s to 0.1 s, and p_later does the same to
  // the gap before it.
  const TimingMove x_earlier{2.1, 3.1, 2.2, 2.1};  // the next note plays from 2.1 s
  const TimingMove p_later{0.0, 1.1, 0.0, 0.1};    // the previous note plays until 1.1 s
  // In the rows with a lengthened p, that note ends at 1.1 s, so n can go back 0.1 s at most. The
  // space between p and x runs from 1.0 s to 2.2 s, so a length of 1.2 s fills it exactly at
  // offset −0.2, and 1.201 s fits at no offset.
  const Resolution rows[] = {
      {"back to the previous note's end", notes, {{"n", -0.2}}, {}, {}, 10.0, {{"n", -0.2}}, ""},
      {"one step further back starts at the previous note's end", notes, {{"n", -0.2 - step}}, {}, {}, 10.0,
       {{"n", -0.2}}, ""},
      {"forward to the next note's start", notes, {{"n", 0.2}}, {}, {}, 10.0, {{"n", 0.2}}, ""},
      {"one step further forward ends at the next note's start", notes, {{"n", 0.2 + step}}, {}, {}, 10.0,
       {{"n", 0.2}}, ""},
      {"back to a lengthened previous note's end", notes, {{"n", -0.1}}, {{"p", 1.1}}, {}, 10.0,
       {{"n", -0.1}, {"p", 0.0}}, ""},
      {"one step past a lengthened previous note", notes, {{"n", -0.1 - step}}, {{"p", 1.1}}, {}, 10.0,
       {{"n", -0.1}, {"p", 0.0}}, ""},
      {"back to the end of a previous note a phrase move put later", notes, {{"n", -0.1}}, {}, {p_later}, 10.0,
       {{"n", -0.1}}, ""},
      {"one step past a previous note a phrase move put later", notes, {{"n", -0.1 - step}}, {}, {p_later}, 10.0,
       {{"n", -0.1}}, ""},
      {"forward to the start of a next note a phrase move put earlier", notes, {{"n", 0.1}}, {}, {x_earlier}, 10.0,
       {{"n", 0.1}}, ""},
      {"one step past a next note a phrase move put earlier", notes, {{"n", 0.1 + step}}, {}, {x_earlier}, 10.0,
       {{"n", 0.1}}, ""},
      {"a note as long as the whole space between its neighbours", notes, {{"n", -0.2}}, {{"n", 1.2}}, {}, 10.0,
       {{"n", -0.2}}, ""},
      {"one step longer than that space", notes, {{"n", -0.2}}, {{"n", 1.2 + step}}, {}, 10.0, {}, NO_ROOM},
  };
  for (const Resolution& row : rows) expect_resolution(row);
}

TEST(ResolveWithLengths, EditChecksAtTheirBounds) {
  // Both notes last 1 s and stand 3 s apart, so half and twice are 0.5 s and 2.0 s, and no row is
  // decided by a neighbour.
  const std::vector<SungNote> notes = {note("a", 1.0, 2.0), note("b", 5.0, 6.0)};
  // The length bounds have a small margin: 0.9 µs outside still passes, while 10 µs outside is
  // refused.
  const double tiny = 0.9e-6;
  // The row with an unknown resized note also holds an offset of 9.0, which is invalid by itself.
  // The message it gets shows that length entries are checked before timing entries.
  const Resolution rows[] = {
      {"exactly half and twice", notes, {}, {{"a", 0.5}, {"b", 2.0}}, {}, 10.0, {{"a", 0.0}, {"b", 0.0}}, ""},
      {"just inside the widened bounds", notes, {}, {{"a", 0.5 - tiny}, {"b", 2.0 + tiny}}, {}, 10.0,
       {{"a", 0.0}, {"b", 0.0}}, ""},
      {"0.00001 s below half", notes, {}, {{"a", 0.49999}}, {}, 10.0, {}, LENGTH_RANGE},
      {"0.00001 s above twice", notes, {}, {{"a", 2.00001}}, {}, 10.0, {}, LENGTH_RANGE},
      {"a length that is not a number", notes, {}, {{"a", NaN}}, {}, 10.0, {}, LENGTH_RANGE},
      {"two lengths for one note", notes, {}, {{"a", 1.0}, {"a", 1.0}}, {}, 10.0, {}, LENGTH_RANGE},
      {"an unknown resized note before any timing check", notes, {{"a", 9.0}}, {{"gone", 1.0}}, {}, 10.0, {},
       RESIZED_GONE},
      {"offsets of exactly ±0.5 s", notes, {{"a", -0.5}, {"b", 0.5}}, {}, {}, 10.0, {{"a", -0.5}, {"b", 0.5}}, ""},
      {"an offset beyond 0.5 s", notes, {{"a", 0.5000001}}, {}, {}, 10.0, {}, INVALID_EDIT},
      {"an offset that is not a number", notes, {{"a", NaN}}, {}, {}, 10.0, {}, INVALID_EDIT},
      {"two timing entries for one note", notes, {{"a", 0.1}, {"a", 0.1}}, {}, {}, 10.0, {}, INVALID_EDIT},
      {"a timing entry of no note", notes, {{"gone", 0.1}}, {}, {}, 10.0, {}, INVALID_EDIT},
      {"any edit with no notes", {}, {{"a", 0.0}}, {}, {}, 10.0, {}, INVALID_EDIT},
  };
  for (const Resolution& row : rows) expect_resolution(row);
}

// ---- rendering ----------------------------------------------------------------------------

constexpr std::uint32_t SR = 48000;

// Quiet deterministic noise with 220 Hz tone bursts over the given second ranges.
std::vector<float> voice(double seconds, std::vector<std::pair<double, double>> bursts) {
  // Each frame gets noise, also between the bursts, because true silence would look the same after
  // a move and hide it. The fixed starting state gives the same samples on each run.
  std::vector<float> samples(static_cast<std::size_t>(seconds * SR));
  std::uint32_t state = 12345;
  for (std::size_t f = 0; f < samples.size(); ++f) {
    // Unsigned overflow wraps by definition, and the sequence relies on that. The upper 24 bits
    // divided by 2^24 lie from 0 up to 1; less 0.5 and scaled, the noise stays within ±0.0001, far
    // below the 0.3 of the tone.
    state = state * 1664525u + 1013904223u;
    samples[f] = static_cast<float>((static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 2e-4);
    const double t = static_cast<double>(f) / SR;
    for (const auto& [a, b] : bursts) {
      if (t >= a && t < b) samples[f] += static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 220.0 * t));
    }
  }
  return samples;
}

// The moves go in as phrase moves and come back with the note moves in front, so the caller's
// vector is changed on success. The two tests with refused or cancelled calls check that it is
// left alone.
AppResult<void> render(std::vector<float>& buffer, const std::vector<SungNote>& notes,
                       const std::vector<NoteTiming>& timing, std::vector<TimingMove>& moves,
                       const std::vector<NoteLength>& lengths = {}) {
  const CancelFlag cancelled{false};
  return apply_with_lengths(buffer, 1, SR, notes, timing, moves, cancelled, lengths);
}

// With no edits the phrase move is neither applied to the audio nor dropped from the list,
// although its range covers the note.
TEST(ApplyWithLengths, WithoutEditsNothingChanges) {
  std::vector<float> buffer = voice(2.0, {{0.5, 1.0}});
  const std::vector<float> before = buffer;
  std::vector<TimingMove> moves = {{0.1, 1.9, 0.5, 0.52}};
  const std::vector<TimingMove> incoming = moves;
  ASSERT_TRUE(render(buffer, {note("a", 0.5, 1.0)}, {}, moves).ok());
  EXPECT_EQ(buffer, before);
  EXPECT_EQ(moves, incoming);
}

TEST(ApplyWithLengths, PlacementChecksComeBeforeAnyAudio) {
  // The two notes touch at 1.0 s, so the smallest move of a forwards or of b backwards is already
  // an overlap, and the rows can probe its tolerance. The audio is 1.9 s long, so b moved by 0.5 s
  // would end at 2.0 s, outside.
  const std::vector<SungNote> notes = {note("a", 0.5, 1.0), note("b", 1.0, 1.5)};
  struct Row {
    const char* proves;
    std::vector<NoteTiming> timing;
    std::vector<NoteLength> lengths;
    std::string_view error;  // empty: accepted
  };
  // Unlike resolve_with_lengths, this stage does not shorten a move to make it fit. Moving a by
  // 0.1 s into b is refused here, where the resolver would have cut the offset back.
  const Row rows[] = {
      {"a start at exactly 0", {{"a", -0.5}}, {}, ""},
      {"a move past the end of the recording", {{"b", 0.5}}, {}, OUTSIDE},
      {"a move into the next note", {{"a", 0.1}}, {}, OVERLAP},
      {"an overlap of 0.00001 s is allowed", {{"a", 0.00001}}, {}, ""},
      {"an overlap of 0.00002 s into the next note", {{"a", 0.00002}}, {}, OVERLAP},
      {"a move back into the previous note", {{"b", -0.1}}, {}, OVERLAP},
      {"an overlap of 0.00001 s back onto the previous note is allowed", {{"b", -0.00001}}, {}, ""},
      {"an overlap of 0.00002 s back into the previous note", {{"b", -0.00002}}, {}, OVERLAP},
      {"touching notes do not overlap", {{"a", 0.0}, {"b", 0.0}}, {{"a", 0.5}}, ""},
      {"a longer note that runs into the next", {}, {{"a", 0.6}}, OVERLAP},
  };
  for (const Row& row : rows) {
    std::vector<float> buffer = voice(1.9, {{0.5, 1.5}});
    const std::vector<float> before = buffer;
    std::vector<TimingMove> moves;
    const auto result = render(buffer, notes, row.timing, moves, row.lengths);
    if (row.error.empty()) {
      EXPECT_TRUE(result.ok()) << row.proves << ": " << result.error().message;
    } else {
      ASSERT_FALSE(result.ok()) << row.proves;
      EXPECT_EQ(result.error(), invalid(row.error)) << row.proves;
      // A refusal must leave both the audio and the list of moves as they were, so the caller may
      // go on using them after an error.
      EXPECT_EQ(buffer, before) << row.proves;
      EXPECT_TRUE(moves.empty()) << row.proves;
    }
  }
  std::vector<float> buffer = voice(1.9, {});
  std::vector<TimingMove> moves;
  // Tried on a note of its own with nothing before it: a start at −0.1 s can then fail only for
  // leaving the recording, not for an overlap.
  EXPECT_EQ(render(buffer, {note("early", 0.2, 0.4)}, {{"early", -0.3}}, moves).error(), invalid(OUTSIDE));
}

TEST(ApplyWithLengths, NoteMovesComeFirstAndAreReportedEvenWhenSilent) {
  std::vector<float> buffer = voice(3.0, {{1.0, 1.5}});
  const std::vector<float> before = buffer;
  const std::vector<SungNote> notes = {note("a", 1.0, 1.5), note("b", 2.0, 2.4)};
  const TimingMove phrase{0.5, 2.8, 2.0, 2.0};
  std::vector<TimingMove> moves = {phrase};
  // 0.000001 s rounds to no frame at 48 kHz, and the same length is no change either
  ASSERT_TRUE(render(buffer, notes, {{"b", 0.000001}}, moves, {{"a", 0.5}}).ok());
  EXPECT_EQ(buffer, before) << "an edit that rounds to the same frames changes no audio";
  // Timing entries come first, then length-only entries, then the incoming phrase moves. Code that
  // takes the first move holding a note thus finds the note's own move before the phrase move,
  // which here covers both notes. At 48 kHz the offset of b is 0.048 of a frame, yet it is still
  // listed.
  const std::vector<TimingMove> expected = {{2.0, 2.4, 2.0, 2.000001}, {1.0, 1.5, 1.0, 1.0}, phrase};
  EXPECT_EQ(moves, expected);
}

// A moved, unresized note between quiet gaps is its own source at the new place, and so are
// the 40 ms carried on each side; only the gaps around it change.
TEST(ApplyWithLengths, MovedNoteKeepsItsExactSamples) {
  const std::vector<float> source = voice(3.0, {{1.0, 1.5}});
  std::vector<float> buffer = source;
  std::vector<TimingMove> moves;
  ASSERT_TRUE(render(buffer, {note("a", 1.0, 1.5)}, {{"a", 0.1}}, moves).ok());
  // 0.1 s at 48 kHz is 4800 frames, so the note plays from frame 52800 to 76800. With 1920 frames,
  // or 40 ms, carried on each side, the exact copy covers frames 50880 to 78719.
  const std::size_t shift = 4800;
  for (std::size_t f = 48000 + shift - 1920; f < 72000 + shift + 1920; ++f) {
    ASSERT_EQ(buffer[f], source[f - shift]) << "frame " << f;
  }
  // Frame 124800 is the moved end, 76800, plus one second of 48000 frames.
  for (std::size_t f = 124800; f < buffer.size(); ++f) {
    ASSERT_EQ(buffer[f], source[f]) << "rejoins the untouched recording 1 s after the run, frame " << f;
  }
  bool joins_changed = false;
  for (std::size_t f = 0; f < 48000; ++f) joins_changed = joins_changed || buffer[f] != source[f];
  EXPECT_TRUE(joins_changed) << "the time the move vacates is filled from the recording before it";
}

// Where one run's map starts and where it rejoins the recording: frames outside it keep their
// exact samples.
TEST(ApplyWithLengths, RunsReachIntoTheirSurroundingsOnlySoFar) {
  struct Row {
    const char* proves;
    std::vector<SungNote> notes;
    std::vector<NoteTiming> timing;
    std::size_t untouched_before;  // frames [0, this) are the source
    std::size_t untouched_from;    // and so are frames from this on
  };
  // The run counts from the earlier of the old and moved starts to the later of the two ends. In
  // the first row q shifts from 1.2–1.5 s to 1.1–1.4 s, so the second after it counts from 1.5 s,
  // frame 72000. The previous note there lasts 0.5 s and keeps its first half, up to 0.75 s, frame
  // 36000; in the second row its last 0.25 s begins at the same frame.
  const Row rows[] = {
      {"a close previous note keeps its onset and first half; no next note: 1 s after the run",
       {note("p", 0.5, 1.0), note("q", 1.2, 1.5)}, {{"q", -0.1}}, 36000, 72000 + 48000},
      {"a previous note 0.25 s or more long gives at most its last 0.25 s",
       {note("p", 0.1, 1.0), note("q", 1.2, 1.5)}, {{"q", -0.1}}, 36000, 72000 + 48000},
      {"a far previous note: the map starts 1 s before the run",
       {note("p", 0.0, 0.1), note("q", 1.5, 1.8)}, {{"q", 0.1}}, 72000 - 48000, 91200 + 48000},
      {"a close next note: the map rejoins exactly at its onset (and starts 1 s before the moved start)",
       {note("q", 1.2, 1.5), note("r", 2.0, 2.5)}, {{"q", -0.1}}, 52800 - 48000, 96000},
  };
  for (const Row& row : rows) {
    const std::vector<float> source = voice(3.0, {{0.0, 0.1}, {0.5, 1.0}, {1.2, 1.5}, {1.5, 1.8}, {2.0, 2.5}});
    std::vector<float> buffer = source;
    std::vector<TimingMove> moves;
    ASSERT_TRUE(render(buffer, row.notes, row.timing, moves).ok()) << row.proves;
    // These starting values are impossible for a changed buffer. If nothing changed they would
    // pass the first two expectations below, and the third, first before last, is what catches it.
    std::size_t first_change = buffer.size();
    std::size_t last_change = 0;
    for (std::size_t f = 0; f < buffer.size(); ++f) {
      if (buffer[f] != source[f]) {
        first_change = std::min(first_change, f);
        last_change = f;
      }
    }
    EXPECT_GE(first_change, row.untouched_before) << row.proves;
    EXPECT_LT(last_change, row.untouched_from) << row.proves;
    EXPECT_LT(first_change, last_change) << row.proves << ": the run changed something";
  }
}

TEST(Retime, SpansThatOverlapByMoreThanTwoFramesAreRefused) {
  const std::vector<float> source = voice(1.0, {{0.1, 0.5}});
  struct Row {
    const char* proves;
    double out_start;
    bool ok;
  };
  // the previous place ends at frame 10000 and keeps its tail, so the note may start at 9998
  const Row rows[] = {{"two frames of overlap are absorbed", 9998, true}, {"three are refused", 9997, false}};
  for (const Row& row : rows) {
    // Source and output ranges are in frames. The first place stays where it is and the second
    // keeps its length of 8000 frames, so out_start alone sets the overlap: 10000 − 9998 = 2
    // frames, and 10000 − 9997 = 3.
    const std::vector<Place> places = {{5000, 10000, 5000, 10000, false},
                                       {12000, 20000, row.out_start, row.out_start + 8000, true}};
    std::vector<float> output = source;
    const CancelFlag cancelled{false};
    const auto result = retime(source, output, 1, SR, places, 1, 1, cancelled);
    EXPECT_EQ(result.ok(), row.ok) << row.proves;
    if (!row.ok) {
      EXPECT_EQ(result.error(), invalid(OVERLAP)) << row.proves;
    }
  }
}

TEST(ApplyWithLengths, CancelledBeforeTheFirstRun) {
  std::vector<float> buffer = voice(3.0, {{1.0, 1.5}});
  const std::vector<float> before = buffer;
  std::vector<TimingMove> moves;
  // The flag is raised before the call, so the edit, valid in itself, must produce neither changed
  // audio nor a reported move.
  const CancelFlag cancelled{true};
  const std::vector<SungNote> notes = {note("a", 1.0, 1.5)};
  const std::vector<NoteTiming> timing = {{"a", 0.1}};
  EXPECT_EQ(apply_with_lengths(buffer, 1, SR, notes, timing, moves, cancelled, {}).error(), AppError::cancelled());
  EXPECT_EQ(buffer, before);
  EXPECT_TRUE(moves.empty());
}

TEST(Fit, SpeedsLastExactlyTheWantedLength) {
  // A part's first value is its length and its last two are the low and high bounds of its
  // stretch. The second value weighs how readily it changes: the parts with 30 take up far more of
  // a change than the one with 1.
  const std::vector<Part> quiet = {{240, 30, 0.1, 8}, {240, 30, 0.1, 8}, {100, 30, 0.1, 8}};
  const std::vector<Part> mixed = {{240, 1, 0.75, 1.5}, {240, 30, 0.1, 8}};
  struct Row {
    const char* proves;
    std::vector<Part> parts;
    double want;
  };
  // Within its bounds the mixed list can last from 240 × 0.75 + 240 × 0.1 = 204 up to 240 × 1.5 +
  // 240 × 8 = 2280. So 300 and 900 can be met inside them, while 100 and 5000 cannot; there the
  // wanted length still wins over the bounds.
  const Row rows[] = {
      {"want equal to the length", quiet, 580},
      {"stretched within the bounds", mixed, 900},
      {"squeezed within the bounds", mixed, 300},
      {"below every low bound", mixed, 100},
      {"above every high bound", mixed, 5000},
      {"a want of 0", quiet, 0},
  };
  for (const Row& row : rows) {
    const std::vector<double> speeds = fit(row.parts, row.want);
    double total = 0.0;
    // Each result multiplies a part's length, so a value above 1 makes the part last longer,
    // despite the name speeds.
    for (std::size_t i = 0; i < speeds.size(); ++i) total += row.parts[i].length * speeds[i];
    EXPECT_NEAR(total, row.want, 1e-6) << row.proves;
  }
  // The two plain cases are compared exactly: a length that already fits gives factors of exactly
  // 1, and a want of 0 gives exactly 0, although the low bound is 0.1.
  EXPECT_EQ(fit(quiet, 580), std::vector<double>(3, 1.0));
  EXPECT_EQ(fit(quiet, 0), std::vector<double>(3, 0.0));
  const std::vector<double> stretched = fit(mixed, 900);
  // Compares how far each factor moved away from 1. The weights differ 30 to 1, so asking for 10
  // to 1 leaves room for how the change is shared out.
  EXPECT_GT(stretched[1] - 1.0, 10.0 * (stretched[0] - 1.0)) << "the quiet part changes most";
}

}  // namespace
}  // namespace pelmora::note_timing

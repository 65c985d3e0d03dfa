/*
 * Moves single notes inside already rendered audio to the places the user's timing edits ask for.
 * All edits are checked first, against the notes and against each other. Each moved note is then
 * faded out where it sounds now, and only after all these cuts are the notes mixed in at their new
 * places from an untouched copy. Finally the list of moves is rebuilt with the edits ahead of the
 * phrase moves it came with.
 */
#include "cut_and_place.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <string>

#include "processing/note_timing.hpp"

namespace pelmora::phone {

namespace {

AppError refuse(std::string_view message) { return AppError::make(ErrorCode::InvalidInput, "tune_audio", message); }

using note_timing::find_note;
using note_timing::timing_of;

// Where a note plays: its own edit, else the phrase move that carries it whole, else its place.
double placed_offset(const SungNote& note, std::span<const NoteTiming> edits, std::span<const TimingMove> automatic) {
  // An edit replaces the phrase move and isn't added to it: a note moved 0.1 s with its phrase and
  // edited to 0.3 s plays 0.3 s from its original start.
  if (const NoteTiming* edit = timing_of(edits, note.id)) return edit->offset_seconds;
  return note_timing::displacement(note, automatic);
}

// The first loop refuses edits that are non-finite, too large, repeated or for an unknown note.
// The second needs that done for all edits, because it dereferences find_note without a test.
AppResult<void> check(std::span<const SungNote> notes, std::span<const NoteTiming> edits,
                      std::span<const TimingMove> automatic, double duration) {
  std::set<std::string> seen;
  for (const NoteTiming& edit : edits) {
    if (!std::isfinite(edit.offset_seconds) || std::abs(edit.offset_seconds) > note_timing::MAX_OFFSET_SECONDS ||
        !seen.insert(edit.note_id).second || !find_note(notes, edit.note_id)) {
      return refuse(note_timing::INVALID_EDIT);
    }
  }
  constexpr double tolerance = note_timing::TOUCH_TOLERANCE_SECONDS;
  for (const NoteTiming& edit : edits) {
    const SungNote& note = *find_note(notes, edit.note_id);
    const double start = note.start_seconds + edit.offset_seconds;
    const double end = note.end_seconds + edit.offset_seconds;
    if (start < 0.0 || end > duration || !(end > start)) return refuse(note_timing::OUTSIDE);
    // Compares against where the other note will play, its own edit included, so two notes may
    // swap places in one call. Overlaps no longer than the tolerance pass, which lets neighbours
    // touch.
    for (const SungNote& other : notes) {
      if (other.id == note.id) continue;
      const double shift = placed_offset(other, edits, automatic);
      const double a = other.start_seconds + shift;
      const double b = other.end_seconds + shift;
      if (start < b - tolerance && end > a + tolerance) return refuse(note_timing::OVERLAP);
    }
  }
  return {};
}

// The raised-cosine rise over the first f frames of either end of a note of length frames.
double rise(std::size_t k, std::size_t length, std::size_t fade) {
  // Distance to the nearer end, so both ends share one curve. With a length of 10 and a fade of 4,
  // k = 0 gives 0, k = 2 gives 0.5 and k = 4 gives 1. A note too short for both fades never
  // reaches 1, and a fade of 0 returns before the division.
  const std::size_t d = std::min(k, length - 1 - k);
  if (d >= fade) return 1.0;
  return 0.5 - 0.5 * std::cos(std::numbers::pi * double(d) / double(fade));
}

// One note's move, in frames of the buffer: where it sounds now, where it goes and how long it is.
struct Lift {
  std::size_t from;
  std::size_t to;
  std::size_t length;
};

std::size_t frame_at(double seconds, double rate) { return std::size_t(std::max<long long>(0, std::llround(seconds * rate))); }

}  // namespace

AppResult<void> cut_and_place(std::span<float> buffer, std::size_t channels, std::uint32_t sample_rate,
                              std::span<const SungNote> notes, std::span<const NoteTiming> edits,
                              std::vector<TimingMove>& moves, const CancelFlag& cancelled) {
  if (edits.empty()) return {};
  const double rate = double(sample_rate);
  // With no channels the duration becomes 0, and check then refuses any edit as outside.
  const std::size_t frames = channels == 0 ? 0 : buffer.size() / channels;
  const std::vector<TimingMove> automatic = moves;
  PELMORA_TRY_VOID(check(notes, edits, automatic, double(frames) / rate));

  // Copied before the first cut, so a note is pasted with its full sound even where another note's
  // cut or paste has touched the buffer.
  const std::vector<float> source(buffer.begin(), buffer.end());
  const std::size_t fade = std::size_t(std::llround(FADE_SECONDS * rate));
  std::vector<Lift> lifts;
  for (const NoteTiming& edit : edits) {
    PELMORA_TRY_VOID(check_cancel(cancelled));
    const SungNote& note = *find_note(notes, edit.note_id);
    // The buffer already holds the phrase moves, so the note is lifted from its moved place, while
    // the edit counts from its original start. At 44100 Hz, a note at 2.0 s with a phrase move of
    // 0.1 s and an edit of 0.3 s goes from frame 92610 to 101430.
    const Lift lift{frame_at(note.start_seconds + note_timing::displacement(note, automatic), rate),
                    frame_at(note.start_seconds + edit.offset_seconds, rate),
                    frame_at(note.end_seconds - note.start_seconds, rate)};
    if (lift.from == lift.to) continue;
    if (lift.from + lift.length > frames || lift.to + lift.length > frames) return refuse(note_timing::BEYOND_BUFFER);
    for (std::size_t k = 0; k < lift.length; ++k) {
      // The complement of the paste's weight: the note's middle goes silent, and its ends keep a
      // fading remainder that joins the sound around it.
      const float keep = float(1.0 - rise(k, lift.length, fade));
      for (std::size_t c = 0; c < channels; ++c) buffer[(lift.from + k) * channels + c] *= keep;
    }
    lifts.push_back(lift);
  }
  // A separate pass, because a note may land where another was lifted; cutting after pasting would
  // silence it.
  for (const Lift& lift : lifts) {
    for (std::size_t k = 0; k < lift.length; ++k) {
      const double w = rise(k, lift.length, fade);
      for (std::size_t c = 0; c < channels; ++c) {
        float& out = buffer[(lift.to + k) * channels + c];
        out = float((1.0 - w) * double(out) + w * double(source[(lift.from + k) * channels + c]));
      }
    }
  }
  std::vector<TimingMove> reported;
  // Includes edits whose lift was skipped because the note already sounded at the requested place.
  for (const NoteTiming& edit : edits) {
    const SungNote& note = *find_note(notes, edit.note_id);
    reported.push_back(TimingMove{note.start_seconds, note.end_seconds, note.start_seconds,
                                  note.start_seconds + edit.offset_seconds});
  }
  reported.insert(reported.end(), automatic.begin(), automatic.end());
  moves = std::move(reported);
  return {};
}

}  // namespace pelmora::phone

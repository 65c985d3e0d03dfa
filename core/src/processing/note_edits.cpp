/*
 * Replays the note edits on a copy of the analysis notes: a split turns one note into two, a merge
 * turns two neighbours into one. Each id is looked up in the list as it stands at that moment, so
 * an edit can name a note that an earlier one created. New notes are remeasured from the pitch
 * frames inside their span. The first edit that fails ends the work with an error and no list.
 */
#include "processing/note_edits.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "processing/common/total_order.hpp"
#include "processing/tuning/settings.hpp"

namespace pelmora::note_edits {
namespace {

// Binary search, so the frames must be in time order; gives frames.size() when they all lie before
// the time.
std::size_t first_at_or_after(std::span<const PitchFrame> frames, double seconds) {
  const auto it = std::partition_point(frames.begin(), frames.end(), [&](const PitchFrame& frame) {
    return frame.time_seconds < seconds;
  });
  return static_cast<std::size_t>(it - frames.begin());
}

// Signed, so that -1 can stand for a missing id.
std::ptrdiff_t position_of(const std::vector<SungNote>& list, std::string_view id) {
  const auto it = std::find_if(list.begin(), list.end(), [&](const SungNote& note) { return note.id == id; });
  return it == list.end() ? -1 : it - list.begin();
}

AppError refusal(std::string_view message) {
  return AppError::make(ErrorCode::InvalidInput, "tune_audio", message);
}

}  // namespace

SungNote measured(std::span<const PitchFrame> frames, std::string id, double start, double end,
                  const SungNote& parent) {
  const std::size_t lo = first_at_or_after(frames, start);
  // The indexes are unsigned: without this floor, hi - lo would wrap to a huge count when end lies
  // before start.
  const std::size_t hi = std::max(lo, first_at_or_after(frames, end));

  std::vector<double> pitches;
  double confidence_sum = 0.0;
  for (std::size_t i = lo; i < hi; ++i) {
    confidence_sum += frames[i].confidence;
    if (frames[i].frequency_hz) pitches.push_back(tuning::midi(*frames[i].frequency_hz));
  }

  SungNote note;
  note.id = std::move(id);
  note.start_seconds = start;
  note.end_seconds = end;
  note.confidence = hi > lo ? confidence_sum / static_cast<double>(hi - lo) : 0.0;
  if (pitches.empty()) {
    note.measured_midi = parent.measured_midi;
    note.suggested_midi = parent.suggested_midi;
  } else {
    sort_total(pitches);
    // With four pitches 60, 61, 62 and 64, index 2 takes 62, a pitch that was measured rather than
    // an average of two.
    note.measured_midi = pitches[pitches.size() / 2];
    // A stored frequency of 0 or below gives -inf and a NaN stays NaN; std::clamp passes a
    // NaN through, and converting it to an integer is undefined, so it becomes 0 first.
    const double rounded = std::clamp(std::round(note.measured_midi), 0.0, 127.0);
    note.suggested_midi = static_cast<std::uint8_t>(std::isnan(rounded) ? 0.0 : rounded);
  }
  return note;
}

std::optional<std::string_view> split_error(const SungNote& note, double at_seconds) {
  // A note from 1.0 s to 1.5 s can be cut between 1.04 s and 1.46 s; one shorter than 80 ms has no
  // valid cut.
  if (!std::isfinite(at_seconds) || at_seconds < note.start_seconds + MIN_PART_SECONDS ||
      at_seconds > note.end_seconds - MIN_PART_SECONDS) {
    return SPLIT_POSITION;
  }
  return std::nullopt;
}

AppResult<std::vector<SungNote>> effective_notes(std::span<const SungNote> notes,
                                                 std::span<const PitchFrame> frames,
                                                 std::span<const NoteSplit> splits,
                                                 std::span<const NoteMerge> merges) {
  std::vector<SungNote> list(notes.begin(), notes.end());
  for (const NoteSplit& split : splits) {
    const std::ptrdiff_t at = position_of(list, split.note_id);
    if (at < 0) return refusal(SPLIT_GONE);
    // A copy, because this slot is overwritten next while the second half still needs the whole
    // note's id, end and pitch.
    const SungNote note = list[static_cast<std::size_t>(at)];
    if (const auto problem = split_error(note, split.at_seconds)) return refusal(*problem);
    list[static_cast<std::size_t>(at)] =
        measured(frames, note.id + ":a", note.start_seconds, split.at_seconds, note);
    // The second half goes straight after the first, so list positions keep telling the merges
    // below which notes are neighbours.
    list.insert(list.begin() + at + 1,
                measured(frames, note.id + ":b", split.at_seconds, note.end_seconds, note));
  }
  for (const NoteMerge& merge : merges) {
    const std::ptrdiff_t first = position_of(list, merge.note_ids[0]);
    const std::ptrdiff_t second = position_of(list, merge.note_ids[1]);
    if (first < 0 || second < 0) return refusal(MERGE_GONE);
    // The ids must come in list order: naming the later note first, or the same note twice, fails
    // here too.
    if (second != first + 1) return refusal(MERGE_NOT_NEIGHBOURS);
    const SungNote& a = list[static_cast<std::size_t>(first)];
    const SungNote& b = list[static_cast<std::size_t>(second)];
    // Time-ordered notes cannot give end < start; measured() then selects no frame anyway.
    SungNote joined = measured(frames, a.id + "+" + b.id, a.start_seconds, b.end_seconds, a);
    // a and b refer into the list, so the joined note is complete before either slot changes.
    list[static_cast<std::size_t>(first)] = std::move(joined);
    list.erase(list.begin() + second);
  }
  return list;
}

}  // namespace pelmora::note_edits

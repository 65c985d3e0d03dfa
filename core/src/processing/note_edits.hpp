#pragma once
// The notes that edits name, measured from their own frames: the analysis notes with the
// splits applied in list order, then the merges. The page derives the identical list, so
// every id, span, measurement and refusal here is shared with it.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/audio.hpp"
#include "records/error.hpp"
#include "records/note_edits.hpp"

namespace pelmora::note_edits {

inline constexpr double MIN_PART_SECONDS = 0.04;

inline constexpr std::string_view SPLIT_GONE = "A note split belongs to a note that no longer exists.";
inline constexpr std::string_view SPLIT_POSITION = "Split inside the note, at least 40 ms from either end.";
inline constexpr std::string_view MERGE_GONE = "A note merge belongs to a note that no longer exists.";
inline constexpr std::string_view MERGE_NOT_NEIGHBOURS = "Merged notes must be next to each other.";

// A note with this id and span, measured from the frames whose time lies in [start, end):
// the upper median of the voiced frames' pitch, and the mean confidence of all of them.
// An unvoiced span keeps the parent's pitch.
SungNote measured(std::span<const PitchFrame> frames, std::string id, double start, double end,
                  const SungNote& parent);

// The split-position message when the cut is not finite or lies closer than 40 ms to
// either end (both bounds inclusive).
std::optional<std::string_view> split_error(const SungNote& note, double at_seconds);

// The effective notes, or the first failure as code invalid_input under operation
// "tune_audio" (note preview re-labels it; the message stays).
AppResult<std::vector<SungNote>> effective_notes(std::span<const SungNote> notes,
                                                 std::span<const PitchFrame> frames,
                                                 std::span<const NoteSplit> splits,
                                                 std::span<const NoteMerge> merges);

}  // namespace pelmora::note_edits

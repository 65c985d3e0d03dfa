#pragma once
// Explicit note placement and length changes. Edits are validated and expanded (a resized
// note is always an edited note), fitted between their neighbours for the page, and rendered
// run by run through one continuous time map per run, with the automatic phrase moves as
// fixed ground. The move list reports every displacement, note moves first.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "records/audio.hpp"
#include "records/cancel.hpp"
#include "records/error.hpp"
#include "records/note_edits.hpp"
#include "records/render.hpp"

namespace pelmora::note_timing {

inline constexpr double MAX_OFFSET_SECONDS = 0.5;
inline constexpr double TOUCH_TOLERANCE_SECONDS = 0.00001;

inline constexpr double FRAME_SECONDS = 0.005;   // loudness resolution of the gaps
inline constexpr double REACH_SECONDS = 1.0;     // how far a run may look for time around it
inline constexpr double PAD_SECONDS = 0.04;      // audio carried rigidly beside an unresized note

inline constexpr std::string_view RESIZED_GONE = "This resized note no longer exists.";
inline constexpr std::string_view LENGTH_RANGE = "Note length must be between half and twice its original length.";
inline constexpr std::string_view INVALID_EDIT = "Invalid or duplicate note timing edit.";
inline constexpr std::string_view NO_ROOM =
    "There is no room for this timing edit. Reset its timing or reduce phrase quantization.";
inline constexpr std::string_view OUTSIDE = "This timing move goes outside the recording.";
inline constexpr std::string_view OVERLAP =
    "This timing move overlaps another note. Move it less, or reset the neighbouring note's timing.";
inline constexpr std::string_view BEYOND_BUFFER = "This note extends outside the recording.";

// Where a note lies in the buffer after the phrase moves (src) and where it must play (out),
// in whole frames held as doubles.
struct Place {
  double src_start = 0.0;
  double src_end = 0.0;
  double out_start = 0.0;
  double out_end = 0.0;
  bool changed = false;
};

// The note with this id, or null.
const SungNote* find_note(std::span<const SungNote> notes, std::string_view id);

// The first timing edit of the note, or null.
const NoteTiming* timing_of(std::span<const NoteTiming> timing, std::string_view id);

// targetSeconds − sourceSeconds of the first move whose source stretch holds the whole note
// (within tolerance seconds), 0 when none does: a note's own move, listed first, wins.
double displacement(const SungNote& note, std::span<const TimingMove> moves, double tolerance = 0.0);

// The note's edited length, else its analysed one.
double length_of(const SungNote& note, std::span<const NoteLength> lengths);

// The timing entries in order, then one entry at the note's automatic offset for each
// resized note that has none; lengths are checked on the way.
AppResult<std::vector<NoteTiming>> with_lengths(std::span<const SungNote> notes, std::span<const NoteTiming> timing,
                                                std::span<const TimingMove> moves,
                                                std::span<const NoteLength> lengths);

// The expanded edits with each offset fitted between the neighbours: an edited note keeps its
// order and length, starts no earlier than 0 and the previous note's played end, and ends no
// later than the next note's latest start. moves are the automatic phrase moves only.
AppResult<std::vector<NoteTiming>> resolve_with_lengths(std::span<const SungNote> notes,
                                                        std::span<const NoteTiming> timing,
                                                        std::span<const TimingMove> moves, double duration_seconds,
                                                        std::span<const NoteLength> lengths);

// Re-times the buffer in place. moves comes in with the buffer's phrase moves and goes out
// with the note moves in front of them. Colliding edits are refused, never fitted.
AppResult<void> apply_with_lengths(std::span<float> buffer, std::size_t channels, std::uint32_t sample_rate,
                                   std::span<const SungNote> notes, std::span<const NoteTiming> timing,
                                   std::vector<TimingMove>& moves, const CancelFlag& cancelled,
                                   std::span<const NoteLength> lengths);

// A piece of source between two spans of a map, and the speeds it may play at (output frames
// per source frame).
struct Part {
  double length = 0.0;
  double weight = 1.0;
  double low = 1.0;
  double high = 1.0;
};

// One speed per part so that the parts last exactly want frames; quiet parts, with their larger
// weight and wider bounds, change most.
std::vector<double> fit(std::span<const Part> parts, double want);

// Renders places[first..last] (sorted by src start; one run of changed places) from source
// into output through one time map, rejoining the untouched recording on both sides.
AppResult<void> retime(std::span<const float> source, std::span<float> output, std::size_t channels,
                       std::uint32_t sample_rate, std::span<const Place> places, std::size_t first,
                       std::size_t last, const CancelFlag& cancelled);

}  // namespace pelmora::note_timing

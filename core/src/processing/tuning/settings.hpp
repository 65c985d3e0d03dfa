#pragma once
// What every correction curve rests on: the checks of the settings and their per-note edit
// lists (in a fixed order, so the first failing rule decides the message), the note list the
// engine works from, a note's settled body, in-key targets, and the texts and shapes the
// curve passes share. The harmony voices call the same functions, so both stay in step.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/audio.hpp"
#include "records/error.hpp"
#include "records/tuning.hpp"

namespace pelmora::tuning {

inline constexpr double CONTROL_SECONDS = 0.005;     // point i lies at i × 0.005 s
inline constexpr double MAX_SHIFT_RATE = 6.0;        // semitones per second
inline constexpr double MIN_AUDIBLE_SHIFT = 0.03;    // semitones
// A correction amount above this firms notes up toward their targets, and the render says the
// correction is strong; at 1 the firming is complete.
inline constexpr double STRONG_CORRECTION = 0.75;

// One point of a control curve. The render caches compare points field by field as floats,
// so everything that computes them must be deterministic.
struct Control {
  double shift = 0.0;  // semitones, positive up
  double wet = 0.0;    // 0 … 1
  double hz = 0.0;     // the source frequency tracked here; 0 for none

  bool operator==(const Control&) const = default;
};

// Fractional MIDI number of a frequency.
double midi(double hz);

// "E4", "C#5": the piano roll's name of the nearest whole MIDI number.
std::string note_name(double midi_number);

// Song time as "mm:ss.t", e.g. 01:16.8; negative times read 00:00.0.
std::string clock(double seconds);

double cosine_ramp(double x);
double quick_fade(double note_duration);
double glide_fade(double shift, double note_duration);

struct ScaleNotes {
  int root = 0;                 // pitch class of the tonic, C = 0
  std::vector<int> offsets;     // semitones above the root, ascending
};
ScaleNotes scale_of(const MusicalKey& key);

// The whole MIDI number a pitch is corrected toward: the nearest semitone without a key,
// else the nearest in-key number of 0 … 127 (the lower one of two equally near).
double nearest_in_key(double value, const std::optional<MusicalKey>& key);

struct NoteBody {
  double start_seconds = 0.0;
  double end_seconds = 0.0;
  double centre_midi = 0.0;

  bool operator==(const NoteBody&) const = default;
};

// The longest settled passage of a note, or none for a note that only glides.
// expressive holds one flag per frame.
std::optional<NoteBody> note_body(const SungNote& note, std::span<const PitchFrame> frames,
                                  const std::vector<bool>& expressive);

// Number of frames strictly earlier than t (frames are in time order); a bisection.
std::size_t frames_before(std::span<const PitchFrame> frames, double t);

// Index of the frame nearest to t (the later one on a tie); frames.size() only when empty.
std::size_t nearest_frame(std::span<const PitchFrame> frames, double t);

// A control point at t follows a confident, close frame.
bool tracked(std::span<const PitchFrame> frames, double t);

AppError invalid(std::string_view message);

// The notes every per-note edit names: the analysis notes with the splits, then the merges.
AppResult<std::vector<SungNote>> effective_notes(const PitchAnalysis& analysis,
                                                 const TuningSettings& settings);

// The checks that run before any curve work; answers the effective notes.
AppResult<std::vector<SungNote>> validate_settings(const PitchAnalysis& analysis,
                                                   const TuningSettings& settings);

// A chosen target too far from the note's settled body, found while the curve is built.
AppError body_target_error();

// The opening edits, checked only when the curve reaches them.
AppResult<void> validate_openings(std::span<const SungNote> notes,
                                  std::span<const NoteAttack> attacks);

}  // namespace pelmora::tuning

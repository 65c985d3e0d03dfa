#pragma once
// The voice's note plan: the lead's notes with the whole note each is corrected to, every
// note's interval and marks, the places where the voice keeps the note before (through a
// flick after a held note, a note set to keep it, and the lead's fall off a note's end), and
// the interval at every control frame.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "processing/tuning/prepared_analysis.hpp"
#include "records/audio.hpp"
#include "records/error.hpp"
#include "records/render.hpp"
#include "records/tuning.hpp"

namespace pelmora::harmony {

inline constexpr double FLICK_GAP = 0.07;      // analysis gaps come in 20 ms steps: up to 60 ms
inline constexpr double FLICK_SECONDS = 0.3;   // a flick ends this soon after its held note
inline constexpr double FALL_SECONDS = 0.35;   // the longest fall a harmony holds through
inline constexpr double GLIDE_SECONDS = 0.0125;  // half the moving average: 7 control frames

struct NoteOffset {
  double start = 0.0;
  double end = 0.0;
  double semitones = 0.0;
  bool chosen = false;  // an explicit interval or set to the chord: a flick never holds over it
  bool keep = false;    // set to keep the harmony of the note before
  std::int32_t lead = 0;

  bool operator==(const NoteOffset&) const = default;
};

struct Hold {
  std::size_t note = 0;  // whose harmony the voice keeps
  double start = 0.0;    // that note's end
  double end = 0.0;
  bool kept = false;     // a note set to keep the note before is held over

  bool operator==(const Hold&) const = default;
};

struct LeadNote {
  SungNote note;
  std::int32_t lead = 0;
};

// Effective notes in stable start order, each with the MIDI note the lead is corrected to.
AppResult<std::vector<LeadNote>> lead_notes(const PitchAnalysis& analysis, const TuningSettings& settings,
                                            const PreparedAnalysis& prepared);

AppResult<std::vector<NoteOffset>> note_offsets(const PitchAnalysis& analysis, const TuningSettings& settings,
                                                const PreparedAnalysis& prepared, const HarmonyRequest& request);

std::vector<Hold> holds(const std::vector<NoteOffset>& notes);

// Whether the note touches the frames start…end at rate, both bounds inclusive.
bool overlaps(const NoteOffset& note, double rate, std::size_t start, std::size_t end);

// notes sorted by start; one interval per frame of frame_seconds.
std::vector<double> offset_curve(const std::vector<NoteOffset>& notes, std::size_t frames, double frame_seconds);

}  // namespace pelmora::harmony

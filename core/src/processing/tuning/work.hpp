#pragma once
// Working state of one control-curve computation, shared by its passes. Internal to the
// curve: nothing outside the tuning sources includes this.

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "processing/tuning/prepared_analysis.hpp"
#include "processing/tuning/settings.hpp"
#include "processing/tuning/smoothing.hpp"
#include "records/audio.hpp"
#include "records/error.hpp"
#include "records/tuning.hpp"

namespace pelmora::tuning {

struct CurveWork {
  std::span<const PitchFrame> frames;
  const TuningSettings& settings;
  const PreparedAnalysis& prepared;
  std::vector<SungNote> notes;  // the effective notes
  std::optional<TimeRegion> region;

  std::size_t n = 0;            // points in the curve
  std::size_t work_start = 0;   // points work_start … work_end − 1 are computed
  std::size_t work_end = 0;
  bool selective_vibrato = false;
  double firmness = 0.0;

  std::vector<Control> main{};
  std::vector<bool> main_protected{};
  std::vector<Control> vibrato{};
  std::vector<bool> vibrato_protected{};
  std::set<std::string> corrected{};

  bool affected(const SungNote& note) const {
    return !region || (note.end_seconds >= region->start_seconds && note.start_seconds <= region->end_seconds);
  }

  const NoteOverride* first_override(const std::string& id) const;
  std::optional<double> target_of(const std::string& id) const;
  bool marked_unchanged(const std::string& id) const;
  const NoteCorrection* first_correction(const std::string& id) const;
  const NoteVibrato* first_note_vibrato(const std::string& id) const;
  std::optional<vibrato::Estimate> estimate(std::size_t frame) const;
  std::optional<NoteBody> body(const SungNote& note) const;
};

// Wherever layers combine, the engine keeps the shift within two semitones.
inline double clamp_shift(double shift) { return shift < -2.0 ? -2.0 : shift > 2.0 ? 2.0 : shift; }

// The per-note passes, in the order the curve applies them.
void apply_manual_targets(CurveWork& work);
void apply_note_pulls(CurveWork& work);
AppResult<void> apply_openings(CurveWork& work);

}  // namespace pelmora::tuning

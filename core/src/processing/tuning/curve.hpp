#pragma once
// The correction control curve of one vocal: one Control every CONTROL_SECONDS from time 0 to
// the end of the recording, saying how far to shift the voice there, whether to process it and
// which source frequency is being shifted. Only the settled body of a confident note is opened
// to automatic correction; vibrato has a layer of its own; per-note decisions (manual targets,
// whole-note pulls and amounts, opening edits) are applied on top, and voiced transitions carry
// the correction across legato boundaries.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "processing/tuning/prepared_analysis.hpp"
#include "processing/tuning/settings.hpp"
#include "processing/tuning/smoothing.hpp"
#include "records/audio.hpp"
#include "records/error.hpp"
#include "records/tuning.hpp"

namespace pelmora::tuning {

// Joins the corrected set when vibrato reduction acted outside every effective note.
inline constexpr std::string_view BETWEEN_NOTES = "vibrato-between-detected-notes";

struct ControlCurve {
  std::vector<Control> automation;   // ⌈duration / CONTROL_SECONDS⌉ + 1 points
  std::set<std::string> corrected;   // effective note ids the curve changed, maybe BETWEEN_NOTES
};

// Number of control points of a recording of this length.
std::size_t curve_length(double duration_seconds);

// The curve, or the validation error of the settings. With a region, only the notes that
// overlap it and the points around it are computed; the rest of the curve stays zero and
// only a window inside the region is meaningful to the caller.
AppResult<ControlCurve> controls_region(const PitchAnalysis& analysis, const TuningSettings& settings,
                                        double duration_seconds, const PreparedAnalysis& prepared,
                                        const std::optional<TimeRegion>& region);

struct ControlSummary {
  std::vector<Control> automation;
  std::size_t corrected_notes = 0;
};

// The whole curve, without a cache.
AppResult<ControlSummary> controls_prepared(const PitchAnalysis& analysis,
                                            const TuningSettings& settings, double duration_seconds,
                                            const PreparedAnalysis& prepared);

// The same after preparing the analysis from scratch.
AppResult<ControlSummary> controls(const PitchAnalysis& analysis, const TuningSettings& settings,
                                   double duration_seconds);

}  // namespace pelmora::tuning

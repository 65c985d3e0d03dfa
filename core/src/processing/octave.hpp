#pragma once
// Octave-error folding. Pitch trackers sometimes report the octave above (or below) for a few
// frames inside one sustained note; this folds such a stretch back to its neighbours' octave,
// but only when the audio itself repeats at the neighbouring octave's period, so real octave
// leaps keep their pitch.

#include <optional>
#include <span>
#include <vector>

#include "records/asset.hpp"
#include "records/audio.hpp"

namespace pelmora::octave {

inline constexpr double MIN_CONFIDENCE = 0.8;
inline constexpr double MAX_GAP_SECONDS = 0.045;
inline constexpr double OCTAVE_TOLERANCE = 1.0;  // semitones from an exact octave
// A waveform that repeats at a period scores near 0 there; the reported octave of an error
// stretch scores 0.06 to 0.2, and the wrong alternative of a real stretch above 0.12.
inline constexpr double FITS = 0.1;

// A copy of the frames in which only frequencies of octave errors differ.
std::vector<PitchFrame> fold_octave_errors(std::span<const PitchFrame> frames,
                                           std::span<const double> mono, double sample_rate);

// The analysis with its octave errors folded and the notes over changed frames measured again.
PitchAnalysis folded(const PitchAnalysis& analysis, const AudioAsset& asset);

// Each note kept exactly, or measured again from `after` when a frequency in its span differs
// from `before` (both lists of equal length and times); a re-measured note keeps its confidence.
std::vector<SungNote> remeasured(std::span<const SungNote> notes, std::span<const PitchFrame> before,
                                 std::span<const PitchFrame> after);

// 0 when the 30 ms window at `seconds` repeats after `lag` samples (best of ±3 %), up to 2;
// none when the window does not fit in the samples or is silent.
std::optional<double> mismatch(std::span<const double> mono, double sample_rate, double seconds,
                               double lag);

// Middle value, or the mean of the two middle values; none for no values.
std::optional<double> median(std::vector<double> values);

}  // namespace pelmora::octave

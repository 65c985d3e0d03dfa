#pragma once
// The voice's own guide and settings, private to the harmony render: the stored analysis, its
// note ids and the saved settings are never changed. A short excursion an octave and a fifth
// up, where the tracker followed the third harmonic, is folded back only when both neighbours
// agree on the lower register and the waveform repeats better at the lower period; a real
// high note also repeats at three of its periods, so that alone is no evidence. Backing voices
// keep a little vibrato without chasing the lead's wide swings.

#include <span>
#include <vector>

#include "records/audio.hpp"
#include "records/tuning.hpp"

namespace pelmora::harmony {

inline constexpr double THIRD_HARMONIC_SEMITONES = 19.019550008653873;  // 12 × log2(3)
inline constexpr double STEADY_REDUCTION = 0.65;
inline constexpr double STEADY_LIMIT_CENTS = 25.0;

std::vector<PitchFrame> harmony_frames(std::span<const PitchFrame> frames, std::span<const double> mono, double sr);

TuningSettings steady_settings(const TuningSettings& settings);

}  // namespace pelmora::harmony

#pragma once
// Per-frame vibrato estimates: a conservative periodic fit that separates a slow trend from
// an oscillation, so a one-way slide or an isolated pitch error is never taken for vibrato.

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "records/audio.hpp"

namespace pelmora::vibrato {

struct Estimate {
  // The oscillation's value at the estimate's own frame, in semitones: what the control
  // curves subtract from the frame's pitch to remove the vibrato there.
  double deviation = 0.0;
  double depth = 0.0;  // the oscillation's amplitude in semitones

  bool operator==(const Estimate&) const = default;
};

using Augmented = std::array<std::array<double, 5>, 4>;

// Gauss-Jordan elimination with partial pivoting; none when the system is singular.
std::optional<std::array<double, 4>> solve(Augmented matrix);

// One optional estimate per frame, in frame order.
std::vector<std::optional<Estimate>> detect(std::span<const PitchFrame> frames);

}  // namespace pelmora::vibrato

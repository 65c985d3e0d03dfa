#pragma once
// Operations on control curves shared by the curve computation and the renderers: symmetric
// smoothing that keeps corrections away from protected points, the voiced transitions that
// carry a correction across a legato note boundary, and reading a curve between its points.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "processing/tuning/settings.hpp"
#include "records/audio.hpp"
#include "records/tuning.hpp"

namespace pelmora::tuning {

// A stretch of the recording in seconds, start ≤ end.
struct TimeRegion {
  double start_seconds = 0.0;
  double end_seconds = 0.0;
};

// Smooths the shifts of layer points start … end − 1 in place with a raised-cosine window of
// max(speed_ms, 40) ms radius, fading each toward zero near protected points (one flag per
// point). wet and hz stay as they are.
void smooth_controls_range(std::vector<Control>& layer, const std::vector<bool>& protected_points,
                           double speed_ms, std::size_t start, std::size_t end);

// A short, continuously voiced passage joining two neighbouring notes.
struct VoicedBridge {
  std::size_t lo = 0;                   // control point where the bridge begins
  std::size_t hi = 0;                   // control point where it ends, lo < hi
  std::span<const PitchFrame> frames;   // the frames from the last at or before lo to the first at or after hi
};

// True when the notes touch or lie at most 80 ms apart (an overlap of up to a microsecond
// counts as touching).
bool bridgeable_gap(const SungNote& left, const SungNote& right);

std::optional<VoicedBridge> voiced_bridge(const SungNote& left, const SungNote& right,
                                          std::span<const PitchFrame> frames,
                                          std::size_t curve_length);

// Carries the correction offset across every voiced bridge between neighbouring notes that
// are not left alone; with a region, only pairs whose boundary lies inside it.
void connect_voiced_transitions(std::vector<Control>& curve, std::span<const SungNote> notes,
                                std::span<const PitchFrame> frames, const TuningSettings& settings,
                                const std::optional<TimeRegion>& region);

// The control at any time: shift and wet interpolated between points (toward zero past the
// last point), hz taken from the earlier point unless it has none. Constant time, no allocation.
Control at(std::span<const Control> curve, double seconds);

}  // namespace pelmora::tuning

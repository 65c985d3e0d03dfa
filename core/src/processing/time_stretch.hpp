#pragma once
// Audio that follows a time map: a waveform-similarity overlap-add (WSOLA) grain renderer
// that keeps joins aligned to the pitch period and copies pure translations sample for
// sample, and a pitch-synchronous rewrite of the voiced stretches a map stretches or
// squeezes. Note timing builds the maps; harmony voices reuse the grain renderer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "processing/pitch.hpp"
#include "records/cancel.hpp"
#include "records/error.hpp"

namespace pelmora::time_stretch {

inline constexpr double GRAIN_SECONDS = 0.015;  // longest grain hop
inline constexpr double ALIGN_SECONDS = 0.01;   // how far a grain may leave the map (one 100 Hz period)

// One point of a time map: the source frame that plays at an output frame. Output frames
// never decrease along a map; source frames may go either way.
struct MapPoint {
  double out = 0.0;
  double src = 0.0;

  bool operator==(const MapPoint&) const = default;
};

// Linear between points; a pure translation before the first point and after the last.
double map_at(std::span<const MapPoint> map, double t);

// Waveform similarity of the frames from a and from b, every stride-th frame of len on every
// channel: none when the reference at b is effectively silent. Frames outside read as 0.
std::optional<double> similarity(std::span<const float> source, std::size_t channels, std::int64_t a,
                                 std::int64_t b, std::int64_t len, std::int64_t stride);

// The grain a free grain's centre should read: the candidate within the tolerance of mapped
// that best continues the previous grain (span frames back from natural) and, with a lead
// (the pinned next grain's position and distance), best leads into it. The first of equal
// scores wins; mapped when nothing scores.
struct Lead {
  std::int64_t next = 0;
  std::int64_t width = 0;
};
std::int64_t align(std::span<const float> source, std::size_t channels, std::uint32_t sample_rate,
                   std::int64_t mapped, std::int64_t natural, std::int64_t span, std::optional<Lead> lead);

// Follows the map over its output span with grains, pinning one at each onset frame. Writes
// only output frames from the map's first to its last output frame (rounded), less one.
AppResult<void> render(std::span<const float> source, std::span<float> output, std::size_t channels,
                       std::uint32_t sample_rate, std::span<const MapPoint> map,
                       std::span<const double> onsets, const CancelFlag& cancelled);

// render() without onsets, for any map, including maps that read backwards: every grain
// still plays forwards. Fails only by cancellation.
AppResult<void> follow_grains(std::span<const float> source, std::span<float> output, std::size_t channels,
                              std::uint32_t sample_rate, std::span<const MapPoint> map,
                              const CancelFlag& cancelled);

// The pitch of each detection hop once short dips are bridged: a hop is voiced at clarity 0.9;
// a gap of at most 20 ms between voiced hops less than a quarter octave apart is bridged when
// every hop in it was detected (clarity 0.8) near the glide between them, keeping its own
// frequency. Octave jumps, noise and longer gaps stay unvoiced.
std::vector<std::optional<double>> continuous_voiced_pitch(std::span<const std::optional<pitch::Detection>> track,
                                                           double hop_seconds);

// Rewrites, pitch-synchronously, the voiced audio where the map is not a pure translation:
// whole waveform pulses of the source laid out at the measured pulse spacing replace the grain
// result of output; noise, breaths and translated stretches keep it. Fails only by cancellation.
AppResult<void> refine_voice(std::span<const float> source, std::span<float> output, std::size_t channels,
                             std::uint32_t sample_rate, std::span<const MapPoint> map,
                             const CancelFlag& cancelled);

}  // namespace pelmora::time_stretch

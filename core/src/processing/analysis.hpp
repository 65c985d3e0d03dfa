#pragma once
// Pitch analysis of a recording: pitch frames every 20 ms (reused by window hash when a
// render is measured again), sung notes cut from them, notes that a wide vibrato cut apart
// put back together, and the candidate keys ranked by how well the notes fit each scale.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "processing/executor.hpp"
#include "processing/import.hpp"
#include "records/asset.hpp"
#include "records/audio.hpp"
#include "records/cancel.hpp"
#include "records/error.hpp"

namespace pelmora::analysis {

inline constexpr double HOP_SECONDS = 0.02;
inline constexpr double VIBRATO_SWING_SECONDS = 0.15;
inline constexpr double TOUCHING_SECONDS = 0.045;

struct FrameGeometry {
  std::size_t window;  // the next power of two at or above rate / 25
  std::size_t hop;     // round(rate × 0.02)
};
FrameGeometry frame_geometry(std::uint32_t sample_rate);

// Half-open index range, of notes or of frames.
struct Span {
  std::size_t begin;
  std::size_t end;

  auto operator<=>(const Span&) const = default;
};

using Contour = std::vector<std::optional<double>>;  // MIDI per frame, none when unvoiced

// Frames are measured in blocks on the executor; the lists do not depend on which one ran them.
AppResult<std::vector<PitchFrame>> measure_frames(const AudioAsset& asset, const CancelFlag& cancelled,
                                                  Executor& executor = serial_executor());

// The frames of mono (a recording's loudest channel, read straight from its PCM) where it may
// differ from the recording old_frames were measured from only inside changed (sample spans of
// mono, sorted, disjoint): a frame whose window meets none of them, and whose time matches the
// old frame at its index, is that old frame, copied instead of detected again. Empty old frames
// reuse nothing.
AppResult<std::vector<PitchFrame>> measure_frames_outside(const import::Pcm24Channel& mono, std::uint32_t rate,
                                                          const CancelFlag& cancelled,
                                                          std::span<const PitchFrame> old_frames,
                                                          std::span<const Span> changed,
                                                          Executor& executor = serial_executor());

std::vector<SungNote> segment_notes(std::span<const PitchFrame> frames, double duration_seconds,
                                    std::string_view analysis_id);

// One note over [start, end) from the voiced frames in it, with an empty id.
SungNote measure_note(std::span<const PitchFrame> frames, double start, double end);

std::vector<SungNote> rejoin_vibrato(std::span<const SungNote> notes, std::span<const PitchFrame> frames,
                                     std::string_view analysis_id);
void plan_vibrato(std::span<const SungNote> notes, std::size_t lo, std::size_t hi, std::vector<Span>& spans);
SungNote joined(std::span<const SungNote> pieces, std::span<const PitchFrame> frames);

std::vector<SungNote> rejoin_frame_vibrato(std::span<const SungNote> notes, std::span<const PitchFrame> frames,
                                           double duration_seconds, std::string_view analysis_id);
void find_vibrato(const Contour& contour, std::vector<Span>& spans, std::size_t lo, std::size_t hi);

// At most four candidates, best first; none when the notes cannot establish a scale.
std::vector<KeyCandidate> rank_keys(std::span<const SungNote> notes);

AppResult<PitchAnalysis> run(const AudioAsset& asset, const CancelFlag& cancelled,
                             Executor& executor = serial_executor());

}  // namespace pelmora::analysis

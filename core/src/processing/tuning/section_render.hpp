#pragma once
// Pitch rendering of one span of the recording, same length in as out: the voice shifter when
// the formants are to be kept, otherwise the phase-vocoder engine driven block by block from
// the correction automation. Every call starts a fresh engine from silence at the span's first
// frame, so the same span, automation and analysis always give the same samples.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "processing/tuning/settings.hpp"
#include "records/asset.hpp"
#include "records/audio.hpp"
#include "records/cancel.hpp"
#include "records/error.hpp"

namespace pelmora::tuning {

// Whether a shifted voice keeps its formants (its vowel colour) or carries them with the pitch.
enum class Formants { Shift, Keep };

inline Formants formants_of(const TuningSettings& settings) {
  return settings.preserve_formants ? Formants::Keep : Formants::Shift;
}

// Frames per automation step (rounded: 240 at 48 kHz), and the engine's block length and
// interval (truncated: 7680 and 960 at 48 kHz).
std::size_t control_block(std::uint32_t rate);
std::uint32_t engine_block(std::uint32_t rate);
std::uint32_t engine_interval(std::uint32_t rate);

// What the engine is given for one control block: its frames, then the transpose in semitones
// and the formant base in cycles per sample exactly as passed. The engine's output is causal,
// so its first frames are settled by the blocks up to the one that brings them out, together
// with the input and the formant setting.
struct StretchBlock {
  std::uint32_t frames = 0;
  float shift = 0.0f;
  float base = 0.0f;

  bool operator==(const StretchBlock&) const = default;
};

// The engine's input latency and its whole delay (input plus output latency), in frames.
struct StretchLatency {
  std::size_t input = 0;
  std::size_t total = 0;
};

StretchLatency stretch_latency(std::size_t channels, std::uint32_t rate);

// The blocks render_stretch of frames start to end gives the engine, up to the block that
// brings out frame start + kept − 1 (every block when kept is end − start).
std::vector<StretchBlock> stretch_blocks(const PitchAnalysis& analysis, std::span<const Control> automation,
                                         std::uint32_t rate, std::size_t start, std::size_t end,
                                         std::size_t kept, StretchLatency latency);

// The first kept frames of render_stretch of frames start to end, from a fresh engine given
// only blocks (stretch_blocks of the same span and kept). Fails only when cancelled.
AppResult<std::vector<float>> render_stretch_blocks(const AudioAsset& asset, std::size_t start, std::size_t end,
                                                    std::span<const StretchBlock> blocks,
                                                    StretchLatency latency, std::size_t kept,
                                                    Formants formants, const CancelFlag& cancelled);

// Frames start to end through the engine ((end − start) × channels values), the automation
// read at each control block's centre as the engine hears it; Keep turns on the engine's
// formant compensation. Fails only when cancelled.
AppResult<std::vector<float>> render_stretch(const AudioAsset& asset, const PitchAnalysis& analysis,
                                             std::span<const Control> automation, std::size_t start,
                                             std::size_t end, Formants formants,
                                             const CancelFlag& cancelled);

// The voice shifter's render when the formants are kept, else render_stretch shifting them.
AppResult<std::vector<float>> render_section(const AudioAsset& asset, const PitchAnalysis& analysis,
                                             std::span<const Control> automation, std::size_t start,
                                             std::size_t end, Formants formants,
                                             const CancelFlag& cancelled);

}  // namespace pelmora::tuning

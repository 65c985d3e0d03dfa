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

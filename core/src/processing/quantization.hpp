#pragma once
// Phrase moves toward the beat grid: whole sung phrases shift as blocks, by at most 80 ms
// times the strength, inside the pauses around them, and only where both pauses hold a
// verified quiet point at which the shifted block can be crossfaded in. Sung audio is never
// stretched or cut. The moves are the fixed ground under explicit note timing.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "records/asset.hpp"
#include "records/cancel.hpp"
#include "records/error.hpp"
#include "records/render.hpp"
#include "records/tuning.hpp"

namespace pelmora::quantization {

inline constexpr double MAX_MOVE_SECONDS = 0.08;

inline constexpr std::string_view TEMPO_MESSAGE =
    "Choose a tempo from 40–240 BPM, a valid beat grid, and strength from 0–100%.";

// Checked whether or not quantization is enabled.
AppResult<void> validate(const QuantizationSettings& settings);

// Moves the phrases of output (the same layout and length as source, changed in place) and
// answers the moves in phrase order. Phrases and pauses come from source; a splice point
// must be quiet in both source and output.
AppResult<std::vector<TimingMove>> apply(std::span<const float> source, std::span<float> output,
                                         std::size_t channels, std::uint32_t sample_rate,
                                         const QuantizationSettings& settings,
                                         const CancelFlag& cancelled);

// The moves a render would make, from the recording alone and under a private cancel flag;
// nothing is checked unless quantization is present, enabled and of a strength above 0.
AppResult<std::vector<TimingMove>> automatic_moves(const AudioAsset& recording,
                                                   const TuningSettings& settings);

// The moves over a rendered range that starts at frame range_start of the recording, as a plain
// translation without fades: every frame a move's shifted span holds takes the frame it came
// from (the first such move wins); frames whose source lies outside the range, and frames no
// move covers, keep their rendered samples.
void translate(std::vector<float>& buffer, std::size_t channels, double rate, std::size_t range_start,
               std::span<const TimingMove> moves);

}  // namespace pelmora::quantization

#pragma once
// The phone engine's whole-vocal render: the correction render with every section through the
// voice shifter and the notes moved by cut and place, with no note volume stage.

#include <memory>

#include "processing/tuning/prepared_analysis.hpp"
#include "processing/tuning/render.hpp"
#include "records/audio_render.hpp"
#include "records/error.hpp"
#include "records/tuning.hpp"

namespace pelmora::phone {

// The timing stage: the automatic phrase moves, then cut and place of the settings' timing edits.
AppResult<tuning::TimingResult> cut_and_place_stage(const AudioAsset& asset, const PitchAnalysis& analysis,
                                                    const TuningSettings& settings, std::span<float> output,
                                                    const CancelFlag& cancelled);

// analysis: folded for octave errors; settings: without lengths, gain or note corrections and
// with fitted timing edits; previous: the last render, whose caches are reused.
AppResult<AudioRender> render(const AudioAsset& recording, const PitchAnalysis& analysis,
                              const TuningSettings& settings, const AudioRender* previous,
                              std::shared_ptr<const PreparedAnalysis> prepared);

}  // namespace pelmora::phone

#pragma once
// A short audition of selected notes with every current edit applied. Only a range around the
// selection is pitch-rendered, moved, re-timed and gain-painted; edits of other notes that reach
// outside it are left out, while an edit of a selected note that cannot be honoured is refused.
// Runs to its end: the steps it calls get a private cancel flag that nothing sets.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "processing/tuning/settings.hpp"
#include "records/asset.hpp"
#include "records/audio.hpp"
#include "records/error.hpp"
#include "records/render.hpp"
#include "records/tuning.hpp"

namespace pelmora::note_preview {

inline constexpr double LEAD_IN_SECONDS = 0.12;
inline constexpr double TAIL_SECONDS = 0.18;
inline constexpr double MARGIN_SECONDS = 0.8;        // rendered context beyond the window
inline constexpr double RELEASE_SECONDS = 0.5;       // past the latest selected note's sung end

// The window's first frame as seconds (64-bit little-endian float), then the window as a 24-bit
// WAV. moves: the automatic phrase moves for the settings; controls: the whole recording's curve.
AppResult<std::vector<std::uint8_t>> render_preview(const AudioAsset& recording, const PitchAnalysis& analysis,
                                                    const TuningSettings& settings,
                                                    std::span<const std::string> selected,
                                                    std::span<const TimingMove> moves,
                                                    std::span<const tuning::Control> controls);

}  // namespace pelmora::note_preview

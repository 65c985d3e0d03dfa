#pragma once
// The phone engine's audition of one note: a window from just before the note to just after
// it, at most 8 s long, pitch-rendered by the voice shifter with the phrase moves and the timing
// edits that fit the rendered range applied by cut and place.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "processing/tuning/points.hpp"
#include "records/asset.hpp"
#include "records/audio.hpp"
#include "records/error.hpp"
#include "records/render.hpp"
#include "records/tuning.hpp"

namespace pelmora::phone {

inline constexpr double PREVIEW_LEAD_IN_SECONDS = 0.12;
inline constexpr double PREVIEW_TAIL_SECONDS = 0.18;
inline constexpr double PREVIEW_MAX_SECONDS = 8.0;
inline constexpr double PREVIEW_MARGIN_SECONDS = 0.8;   // rendered context beyond the window
inline constexpr double PREVIEW_RELEASE_SECONDS = 0.5;  // past the note's sung end

struct NotePreview {
  double start_seconds = 0.0;  // where the audio begins on the recording's timeline
  std::vector<std::uint8_t> wav;
};

// settings: with fitted timing edits; moves: the automatic phrase moves for them; controls: the
// whole recording's correction curve.
AppResult<NotePreview> preview_note(const AudioAsset& recording, const PitchAnalysis& analysis,
                                    const TuningSettings& settings, std::string_view note_id,
                                    std::span<const TimingMove> moves, std::span<const tuning::Control> controls);

}  // namespace pelmora::phone

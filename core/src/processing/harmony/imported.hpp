#pragma once
// A harmony the user recorded elsewhere, made to follow the chords: each of its notes sung
// under a lead note set to the chord moves to the nearest chord tone; every other note, and
// every phrase without a moved note, is left exactly as it was.

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "processing/harmony/plan.hpp"
#include "processing/tuning/prepared_analysis.hpp"
#include "records/asset.hpp"
#include "records/audio.hpp"
#include "records/cancel.hpp"
#include "records/error.hpp"
#include "records/render.hpp"

namespace pelmora::harmony {

// One move per voice note, in the voice notes' stable start order; 0 for a note that stays.
std::vector<NoteOffset> imported_moves(std::span<const LeadNote> lead, const std::set<std::string>& forced,
                                       std::span<const ChordSpan> chords, std::span<const SungNote> voice);

// The voice with its moved notes re-pitched (formants kept), 24-bit PCM at its own rate and
// channel count.
AppResult<std::vector<std::uint8_t>> render_imported(const PitchAnalysis& analysis, const PreparedAnalysis& prepared,
                                                     const ImportedHarmonyRequest& request, const AudioAsset& voice,
                                                     const PitchAnalysis& voice_analysis,
                                                     const CancelFlag& cancelled);

}  // namespace pelmora::harmony

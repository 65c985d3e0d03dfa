#pragma once
// The phone engine's note moves: each moved note's audio is lifted out whole and laid down at
// its new place, with 3 ms raised-cosine fades where it leaves and where it lands. Nothing is
// stretched, so no note changes length and the time between notes is not refilled.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "records/audio.hpp"
#include "records/cancel.hpp"
#include "records/error.hpp"
#include "records/render.hpp"
#include "records/tuning.hpp"

namespace pelmora::phone {

inline constexpr double FADE_SECONDS = 0.003;

// buffer: interleaved, already pitch-corrected and moved by the automatic phrase moves, which
// moves holds on the way in; on the way out moves holds one note move per edit in front of
// them. Edits are checked, never fitted; the buffer is untouched unless every check passes.
AppResult<void> cut_and_place(std::span<float> buffer, std::size_t channels, std::uint32_t sample_rate,
                              std::span<const SungNote> notes, std::span<const NoteTiming> edits,
                              std::vector<TimingMove>& moves, const CancelFlag& cancelled);

}  // namespace pelmora::phone

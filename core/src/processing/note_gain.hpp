#pragma once
// Per-note volume ("clip gain"): one shared envelope of smooth steps, baked into renders
// after note timing, and the level of each note for the page's volume lane. The page's live
// mix evaluates the same envelope, so its shape is a shared format with a version number.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "records/audio.hpp"
#include "records/cancel.hpp"
#include "records/error.hpp"
#include "records/note_edits.hpp"
#include "records/render.hpp"

namespace pelmora::note_gain {

inline constexpr std::uint32_t ENVELOPE_VERSION = 2;
inline constexpr double FEATHER_SECONDS = 0.060;  // each step eases over ±60 ms of its time

// x³(10 − 15x + 6x²) on x clamped to [0, 1]: flat at both ends.
double smoother_step(double x);

// Every gain finite within ±12 dB, each note once, every note among the effective notes.
AppResult<void> validate(std::span<const SungNote> notes, std::span<const NoteGain> gains);

// Multiplies the interleaved buffer by the envelope of the edits, each note placed where it
// plays after the moves (its own move first) and for its edited length. Frames beyond the
// envelope's reach keep their exact samples.
AppResult<void> apply(std::span<float> buffer, std::size_t channels, std::uint32_t sample_rate,
                      std::span<const SungNote> notes, std::span<const NoteGain> edits,
                      std::span<const NoteLength> lengths, std::span<const TimingMove> moves,
                      const CancelFlag& cancelled);

// RMS and peak of each note's samples, all channels together, in note order.
std::vector<NoteLevel> measure(std::span<const float> samples, std::size_t channels,
                               std::uint32_t sample_rate, std::span<const SungNote> notes);

}  // namespace pelmora::note_gain

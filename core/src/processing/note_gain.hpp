#pragma once
// Per-note volume edits.

#include <span>

#include "records/audio.hpp"
#include "records/error.hpp"
#include "records/note_edits.hpp"

namespace pelmora::note_gain {

// Every gain finite within ±12 dB, each note once, every note among the effective notes.
AppResult<void> validate(std::span<const SungNote> notes, std::span<const NoteGain> gains);

}  // namespace pelmora::note_gain

#pragma once
// The notes that edits name, measured from their own frames.

#include <span>
#include <string>

#include "records/audio.hpp"

namespace pelmora::note_edits {

// A note with this id and span, measured from the frames whose time lies in [start, end):
// the upper median of the voiced frames' pitch, and the mean confidence of all of them.
// An unvoiced span keeps the parent's pitch.
SungNote measured(std::span<const PitchFrame> frames, std::string id, double start, double end,
                  const SungNote& parent);

}  // namespace pelmora::note_edits

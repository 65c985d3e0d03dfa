#pragma once
// The pitch analysis a synthetic phrase would ideally give, without rendering audio: a frame
// every 20 ms with the sung pitch (detuning, vibrato and the glide across legato boundaries),
// unvoiced between notes, and one note per sung note. For curve tests and benchmarks that
// need many notes of known pitch.

#include "records/audio.hpp"
#include "support/synth.hpp"

namespace pelmora::synth {

// Notes are named "analysis-1-note-0", "analysis-1-note-1", … in order.
PitchAnalysis ideal_analysis(const Phrase& phrase);

// The duration ideal_analysis covers: the phrase's own, or its last note's end plus 0.25 s.
double phrase_duration(const Phrase& phrase);

}  // namespace pelmora::synth

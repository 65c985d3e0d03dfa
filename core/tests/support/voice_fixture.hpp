#pragma once
// A synthetic phrase as the renderers see it: the recording through the real import (32-bit
// float WAV), its frames from the real pitch detector and its notes as sung, plus control
// curves with a chosen shift over chosen times.

#include <cstddef>
#include <vector>

#include "processing/tuning/settings.hpp"
#include "records/asset.hpp"
#include "records/audio.hpp"
#include "support/synth.hpp"

namespace pelmora::voice_fixture {

struct Voice {
  AudioAsset asset;
  PitchAnalysis analysis;
};

Voice voice(const synth::Phrase& phrase);

// Three minutes of a synthetic song (seed 7) at 44.1 kHz, built once per channel count.
inline constexpr double SONG_SECONDS = 180.0;
const Voice& song_voice(std::uint16_t channels);

// One plain note, A3 held from 0.2 to 2.4 s.
synth::Phrase held_note(std::uint16_t channels = 1, std::uint32_t rate = 44100);

// A curve for the whole recording: shift (semitones) with wet 1 and the source hz of the
// nearest frame at every point from from_seconds up to (excluding) to_seconds, zero elsewhere.
std::vector<tuning::Control> shift_curve(const Voice& voice, double shift, double from_seconds,
                                 double to_seconds);

// Frames from to to of one channel (all frames when to is 0), at 64-bit.
std::vector<double> channel(const std::vector<float>& interleaved, std::size_t channels,
                            std::size_t channel, std::size_t from = 0, std::size_t to = 0);

// The median pitch the project's detector finds over the frames of a mono signal, in Hz
// (0 when it finds none).
double detected_hz(const std::vector<double>& mono, std::uint32_t rate);

}  // namespace pelmora::voice_fixture

#pragma once
// A decoded recording inside the core. Immutable once built and shared through handles:
// analysis and the voice shifter read `mono`, renders read `samples`, and `bytes` is
// handed back to the page exactly as it was read.

#include <cstdint>
#include <vector>

#include "records/audio.hpp"

namespace pelmora {

struct AudioAsset {
  AudioMetadata metadata;
  std::vector<float> samples;      // interleaved by frame, full scale 1.0
  std::vector<std::uint8_t> bytes;  // the WAV file as read
  // The loudest channel at 64-bit precision. Channels are never averaged: opposite-phase
  // stereo would cancel the vocal.
  std::vector<double> mono;
};

}  // namespace pelmora

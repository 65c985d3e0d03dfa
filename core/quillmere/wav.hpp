#pragma once
// Reading the job's WAV files: PCM of 8, 16, 24 or 32 bits and IEEE float of 32 or 64 bits,
// plain or extensible, into planar stereo (a mono file feeds both channels).

#include <cstdint>
#include <string>
#include <vector>

#include "outcome.hpp"

namespace pelmora::quillmere {

struct StereoAudio {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;  // as the file held them
  std::vector<float> left;
  std::vector<float> right;
  std::size_t frames() const { return left.size(); }
};

Outcome<StereoAudio> read_wav_file(const std::string& path);
Outcome<Done> write_stereo_float_wav(const std::string& path, const StereoAudio& audio);

}  // namespace pelmora::quillmere

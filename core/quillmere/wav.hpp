#pragma once
// The job's WAV files, streamed: a source maps its file and hands out planar stereo blocks
// (PCM of 8, 16, 24 or 32 bits or IEEE float of 32 or 64 bits, plain or extensible; a mono
// file feeds both channels), and a sink writes the stereo float output block by block. Only a
// block of either is ever held as samples, so three minutes cost no more memory than three
// seconds.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "outcome.hpp"

namespace pelmora::quillmere {

class WavSource {
 public:
  static Outcome<std::unique_ptr<WavSource>> open(const std::string& path);
  ~WavSource();
  WavSource(const WavSource&) = delete;
  WavSource& operator=(const WavSource&) = delete;

  std::uint32_t sample_rate() const { return sample_rate_; }
  std::int64_t frames() const { return frames_; }
  // Frames [first, first + count) into left and right; frames outside the file are silence.
  void read(std::int64_t first, int count, float* left, float* right) const;

 private:
  WavSource() = default;

  void* mapping_ = nullptr;
  std::size_t mapped_bytes_ = 0;
  const std::uint8_t* data_ = nullptr;
  std::uint16_t format_ = 0;
  std::uint16_t bits_ = 0;
  std::uint16_t channels_ = 0;
  std::uint32_t sample_rate_ = 0;
  std::int64_t frames_ = 0;
};

class WavSink {
 public:
  // A 2-channel 32-bit float file of exactly `frames` frames.
  static Outcome<std::unique_ptr<WavSink>> create(const std::string& path, std::uint32_t sample_rate,
                                                  std::int64_t frames);
  ~WavSink();
  WavSink(const WavSink&) = delete;
  WavSink& operator=(const WavSink&) = delete;

  void write(const float* left, const float* right, int count);
  // Closes the file; a write that failed on the way fails here.
  Outcome<Done> finish();

 private:
  WavSink() = default;
  std::FILE* file_ = nullptr;
};

}  // namespace pelmora::quillmere

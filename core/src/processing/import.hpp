#pragma once
// WAV import: the bytes of an uncompressed RIFF/WAVE recording become an AudioAsset, the
// one in-memory form every analysis and render reads. Pure: the file reading half
// (`import::run`) is native and lives in file_read.hpp.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/asset.hpp"
#include "records/cancel.hpp"
#include "records/error.hpp"

namespace pelmora::import {

inline constexpr std::size_t MAX_BYTES = 128u * 1024u * 1024u;
inline constexpr std::size_t MAX_SAMPLES = 30'000'000;
inline constexpr double MAX_DURATION_SECONDS = 600.0;
inline constexpr double MAX_SAMPLE_MAGNITUDE = 16.0;
inline constexpr std::uint32_t MIN_RATE_HZ = 8'000;
inline constexpr std::uint32_t MAX_RATE_HZ = 96'000;
inline constexpr std::size_t SAMPLES_PER_CANCEL_CHECK = 16'384;

// invalid_input under the operation of the import command, whichever caller is served.
AppError invalid(std::string_view message);

// The answer decode gives bytes beyond MAX_BYTES, for callers that refuse them before copying.
AppError too_many_bytes();

// bytes become the asset's `bytes` without a copy. A successful decode takes one "asset"
// identifier; a refused or cancelled one takes none.
AppResult<AudioAsset> decode(std::vector<std::uint8_t> bytes, std::string file_name,
                             const CancelFlag& cancelled);

// The channel an asset's mono is: the one of most energy (the sum of its squared samples at
// 64-bit, in order), the later one on equal energies.
std::size_t loudest_channel(std::span<const double> energies);

// One stored 24-bit little-endian sample with full scale 1.0, as decode reads it.
inline double pcm24_sample(const std::uint8_t* p) {
  const std::uint32_t raw = p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
  // Sign-extend bit 23; a power-of-two scale is the exact quotient.
  return static_cast<double>(static_cast<std::int32_t>(raw << 8) >> 8) * (1.0 / 8388608.0);
}

// One channel of interleaved 24-bit PCM frames, read sample by sample as decode reads it.
struct Pcm24Channel {
  std::span<const std::uint8_t> data;  // whole frames only
  std::size_t channels = 1;
  std::size_t channel = 0;

  std::size_t size() const { return data.size() / (3 * channels); }
  double operator[](std::size_t i) const { return pcm24_sample(data.data() + 3 * (i * channels + channel)); }
};

// What a WAV holds, for callers that keep its bytes as they are.
struct WavLayout {
  std::uint16_t channels;
  std::uint32_t sample_rate_hz;
  double duration_seconds;
  std::size_t frames;
};

// Refuses exactly what decode refuses, with the same messages, but keeps no samples and takes
// no identifier.
AppResult<WavLayout> inspect(std::span<const std::uint8_t> bytes);

}  // namespace pelmora::import

#pragma once
// WAV files built byte by byte for tests: any format tag, plain or extensible header, any
// sample encoding, and data chunks that may announce more than they hold.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pelmora::wav_fixture {

struct Layout {
  std::uint16_t format_tag = 1;  // 1 integer PCM, 3 IEEE float, anything else as given
  bool extensible = false;       // WAVE_FORMAT_EXTENSIBLE carrying format_tag as sub-format
  std::uint16_t channels = 1;
  std::uint32_t sample_rate = 44100;
  std::uint16_t bits = 16;
};

// A whole file: RIFF header, "fmt " chunk, then the data chunk holding data. The data
// chunk's size field says declared_data_bytes when given, else data.size().
std::vector<std::uint8_t> file(const Layout& layout, std::span<const std::uint8_t> data,
                               std::optional<std::uint32_t> declared_data_bytes = std::nullopt);

// Interleaved values (full scale 1.0) stored as layout says: 8-bit offset by 128, 16/24/32-bit
// signed integers rounded and clipped, or 32-bit floats.
std::vector<std::uint8_t> encode(const Layout& layout, std::span<const double> interleaved);

// file(layout, encode(layout, interleaved)).
std::vector<std::uint8_t> wav(const Layout& layout, std::span<const double> interleaved);

}  // namespace pelmora::wav_fixture

/*
 * Assembles WAV files in memory. wav turns samples into bytes with encode and passes them to file,
 * which writes the headers from the same Layout and then the data. Tests can also call file
 * directly with bytes of their own or with a data length that is not the real one.
 */
#include "support/wav_fixture.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pelmora::wav_fixture {
namespace {

void put(std::vector<std::uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

// Low byte first, cut to the given width; a negative sample passed as unsigned keeps its two's
// complement form, so -2 in two bytes is FE FF.
void put_le(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> file(const Layout& l, std::span<const std::uint8_t> data,
                               std::optional<std::uint32_t> declared_data_bytes) {
  // Rounds up to whole bytes: 12 bits take 2, 24 take 3.
  const std::uint16_t width = static_cast<std::uint16_t>((l.bits + 7) / 8);
  const std::uint16_t block_align = static_cast<std::uint16_t>(l.channels * width);
  const std::uint32_t fmt_size = l.extensible ? 40 : 16;
  std::vector<std::uint8_t> out;
  out.reserve(8 + 12 + fmt_size + 8 + data.size());
  put(out, "RIFF");
  put_le(out, 4 + 8 + fmt_size + 8 + data.size() + (data.size() & 1u), 4);
  put(out, "WAVE");
  put(out, "fmt ");
  put_le(out, fmt_size, 4);
  put_le(out, l.extensible ? 0xFFFE : l.format_tag, 2);
  put_le(out, l.channels, 2);
  put_le(out, l.sample_rate, 4);
  // Widened before multiplying, so a high rate cannot wrap in 32 bits.
  put_le(out, static_cast<std::uint64_t>(l.sample_rate) * block_align, 4);
  put_le(out, block_align, 2);
  put_le(out, l.bits, 2);
  if (l.extensible) {
    static constexpr std::uint8_t TAIL[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    // Counts what follows in this header: 2 + 4 + 2 + 14 = 22 bytes. With 16 + 2 before it that
    // makes the 40 of fmt_size.
    put_le(out, 22, 2);
    put_le(out, l.bits, 2);
    put_le(out, l.channels == 2 ? 3 : 4, 4);
    put_le(out, l.format_tag, 2);
    out.insert(out.end(), TAIL, TAIL + 14);
  }
  put(out, "data");
  // An override changes this field alone; the data below is still written in full.
  put_le(out, declared_data_bytes.value_or(static_cast<std::uint32_t>(data.size())), 4);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<std::uint8_t> encode(const Layout& l, std::span<const double> values) {
  std::vector<std::uint8_t> out;
  const int width = (l.bits + 7) / 8;
  for (double v : values) {
    // Floats take four bytes whatever l.bits says, so the layout must say 32 for the header to
    // match. Values beyond ±1 are kept.
    if (l.format_tag == 3) {
      const float f = static_cast<float>(v);
      std::uint32_t raw;
      std::memcpy(&raw, &f, 4);
      put_le(out, raw, 4);
      continue;
    }
    const double scale = std::ldexp(1.0, l.bits - 1);
    const double top = scale - 1.0;
    // At 16 bits 0.5 becomes 16384, while 1.0 would be 32768 and is held at 32767.
    const auto q = static_cast<std::int64_t>(std::clamp(std::round(v * scale), -scale, top));
    if (l.bits == 8) {
      // 8-bit WAV samples are unsigned with silence at 128, so -1.0 is stored as 0.
      out.push_back(static_cast<std::uint8_t>(q + 128));
      continue;
    }
    put_le(out, static_cast<std::uint64_t>(q), width);
  }
  return out;
}

std::vector<std::uint8_t> wav(const Layout& layout, std::span<const double> interleaved) {
  const auto data = encode(layout, interleaved);
  return file(layout, data);
}

}  // namespace pelmora::wav_fixture

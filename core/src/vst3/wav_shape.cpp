/*
 * Reads a WAV header by walking its chunks and checks a finished render against its input.
 * read_wav_shape takes the sample layout from the format chunk and the frame count from the data
 * chunk's announced size, while its span holds only the bytes really there; check_samples compares
 * the two before touching a sample. check_render_output calls them in that order, since the sample
 * loop relies on the float widths settled by the first.
 */
#include "vst3/wav_shape.hpp"

#include <bit>
#include <cmath>
#include <cstring>

namespace pelmora::vst3 {
namespace {

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

constexpr std::uint16_t PCM = 1;
constexpr std::uint16_t FLOAT = 3;
constexpr std::uint16_t EXTENSIBLE = 0xFFFE;

}  // namespace

std::variant<WavShape, std::string> read_wav_shape(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    return std::string("the file is not a RIFF WAVE file");
  }
  WavShape shape;
  std::uint16_t format = 0;
  bool have_format = false;
  std::size_t at = 12;
  for (;;) {
    // Eight bytes hold a chunk's name and size; with fewer left the walk is over.
    if (at + 8 > bytes.size()) return std::string("the file has no data chunk");
    const std::uint32_t size = le32(bytes.data() + at + 4);
    const std::uint8_t* content = bytes.data() + at + 8;
    const std::size_t available = bytes.size() - at - 8;
    if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0) {
      if (size < 16 || size > available) return std::string("the format chunk is damaged");
      format = le16(content);
      shape.channels = le16(content + 2);
      shape.rate = le32(content + 4);
      shape.bits = le16(content + 14);
      if (format == EXTENSIBLE) {
        // The extensible form carries its real format code in the first two bytes of the
        // sub-format field at offset 24, and needs 40 bytes in all.
        if (size < 40) return std::string("the format chunk is damaged");
        format = le16(content + 24);
      }
      have_format = true;
    } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
      if (!have_format) return std::string("the data chunk comes before the format chunk");
      shape.data = bytes.subspan(at + 8, std::min<std::size_t>(size, available));
      const bool integer = format == PCM && shape.bits >= 8 && shape.bits <= 32 && shape.bits % 8 == 0;
      shape.floating = format == FLOAT && (shape.bits == 32 || shape.bits == 64);
      if (!integer && !shape.floating) return std::string("the sample format is not supported");
      if (shape.channels == 0 || shape.rate == 0) return std::string("the format chunk is damaged");
      // The tests above rule out a division by zero. 1,004 bytes of 32-bit stereo give 251 samples
      // and 125 frames, the odd sample dropped.
      shape.frames = size / (shape.bits / 8u) / shape.channels;
      return shape;
    }
    // Chunks are padded to an even length: size 5 moves on by 8 + 5 + 1 = 14 bytes. A size
    // reaching past the end leads to the "no data chunk" answer above.
    at += 8 + static_cast<std::size_t>(size) + (size & 1u);
  }
}

// Needs a shape with `floating` set, which leaves only widths 4 and 8; the 8-byte branch would
// read too far for a narrower sample.
SampleCheck check_samples(const WavShape& shape) {
  const std::size_t width = shape.bits / 8u;
  const std::uint64_t samples = shape.frames * shape.channels;
  if (shape.data.size() / width < samples) return SampleCheck::Unreadable;
  for (std::uint64_t i = 0; i < samples; ++i) {
    const std::uint8_t* p = shape.data.data() + i * width;
    float sample = 0;
    if (width == 4) {
      sample = std::bit_cast<float>(le32(p));
    } else {
      std::uint64_t raw = 0;
      std::memcpy(&raw, p, 8);  // little-endian host
      sample = static_cast<float>(std::bit_cast<double>(raw));
    }
    if (!std::isfinite(sample)) return SampleCheck::NotFinite;
  }
  return SampleCheck::Finite;
}

AppResult<void> check_render_output(std::span<const std::uint8_t> output, std::uint32_t rate, std::uint64_t frames,
                                    const RenderRefusals& refusals, const IoError& io) {
  const auto read = read_wav_shape(output);
  if (const auto* reason = std::get_if<std::string>(&read)) return io(*reason);
  const WavShape& shape = std::get<WavShape>(read);
  if (shape.rate != rate || shape.channels != 2 || shape.frames != frames || !shape.floating) {
    return AppError::make(ErrorCode::InvalidInput, refusals.operation, refusals.incompatible);
  }
  switch (check_samples(shape)) {
    case SampleCheck::Unreadable: return io(SAMPLES_MISSING);
    case SampleCheck::NotFinite: return AppError::make(ErrorCode::InvalidInput, refusals.operation, refusals.invalid_audio);
    case SampleCheck::Finite: break;
  }
  return {};
}

}  // namespace pelmora::vst3

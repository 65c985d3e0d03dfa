#include "processing/import.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include "records/ids.hpp"

namespace pelmora::import {
namespace {

constexpr std::string_view NOT_RIFF =
    "This is not a supported RIFF/WAVE file. Use uncompressed PCM or 32-bit float WAV.";
constexpr std::string_view BAD_HEADER = "The WAV header is damaged or uses an unsupported encoding.";
constexpr std::string_view BAD_LAYOUT = "Use a mono or stereo WAV between 8 kHz and 96 kHz.";
constexpr std::string_view BAD_ENCODING =
    "Supported WAV encodings: 8/16/24/32-bit PCM or 32-bit float.";
constexpr std::string_view BAD_LENGTH =
    "Use a non-empty recording up to 10 minutes and 30 million channel samples.";
constexpr std::string_view TRUNCATED = "The WAV sample data is truncated or corrupt.";
constexpr std::string_view EXTREME = "The WAV contains invalid or extreme floating-point samples.";
constexpr std::string_view INCOMPLETE = "The WAV does not contain complete audio frames.";

constexpr std::uint16_t FORMAT_PCM = 1;
constexpr std::uint16_t FORMAT_FLOAT = 3;
constexpr std::uint16_t FORMAT_EXTENSIBLE = 0xFFFE;
// The sub-format GUID of the extensible header after its leading format tag.
constexpr std::uint8_t SUBFORMAT_TAIL[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

enum class SampleFormat { Integer, Float };

struct Header {
  std::uint16_t channels;
  std::uint32_t sample_rate;
  std::uint16_t bits;
  SampleFormat format;
  std::size_t sample_count;  // all channels counted, as the data chunk announces
  std::size_t data_offset;   // first sample byte
};

std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

bool tag_is(std::span<const std::uint8_t> b, std::size_t at, const char* tag) {
  return std::memcmp(b.data() + at, tag, 4) == 0;
}

// The RIFF chunk walk: "fmt " must come before "data". A damaged or exotic header is
// refused here as a whole; the caller tells the user no more than that.
std::optional<Header> read_header(std::span<const std::uint8_t> b) {
  std::optional<Header> header;
  bool have_format = false;
  std::size_t at = 12;
  while (at + 8 <= b.size()) {
    const std::size_t size = u32(b, at + 4);
    const std::size_t body = at + 8;
    if (tag_is(b, at, "fmt ")) {
      if (size < 16 || size > b.size() - body) return std::nullopt;
      std::uint16_t tag = u16(b, body);
      const std::uint16_t channels = u16(b, body + 2);
      const std::uint32_t rate = u32(b, body + 4);
      const std::uint16_t block_align = u16(b, body + 12);
      const std::uint16_t bits = u16(b, body + 14);
      if (tag == FORMAT_EXTENSIBLE) {
        if (size < 40 || u16(b, body + 16) < 22) return std::nullopt;
        if (std::memcmp(b.data() + body + 26, SUBFORMAT_TAIL, sizeof SUBFORMAT_TAIL) != 0)
          return std::nullopt;
        tag = u16(b, body + 24);
      }
      if (tag != FORMAT_PCM && tag != FORMAT_FLOAT) return std::nullopt;
      if (channels == 0 || bits == 0 || bits > 64) return std::nullopt;
      if (block_align != channels * ((bits + 7) / 8)) return std::nullopt;
      header = Header{channels, rate, bits, tag == FORMAT_FLOAT ? SampleFormat::Float : SampleFormat::Integer,
                      0, 0};
      have_format = true;
    } else if (tag_is(b, at, "data")) {
      if (!have_format) return std::nullopt;
      // A data chunk may announce more than the bytes hold; reading the samples finds out.
      header->sample_count = size / ((header->bits + 7u) / 8u);
      header->data_offset = body;
      return header;
    }
    if (size > b.size() - body) return std::nullopt;
    at = body + size + (size & 1u);  // chunks are padded to an even length
  }
  return std::nullopt;
}

bool encoding_supported(const Header& h) {
  if (h.format == SampleFormat::Float) return h.bits == 32;
  return h.bits == 8 || h.bits == 16 || h.bits == 24 || h.bits == 32;
}

// One stored sample as a value with full scale 1.0, or nothing past the end of the bytes.
class SampleReader {
 public:
  SampleReader(std::span<const std::uint8_t> bytes, const Header& h)
      : bytes_(bytes), format_(h.format), width_(h.bits / 8u), offset_(h.data_offset),
        divisor_(std::ldexp(1.0, h.bits - 1)) {}

  // Samples [from, to) of the data into their channels, interleaved as stored; false at the first sample that is not finite or beyond the largest
  // magnitude. The bytes must hold them all.
  bool read(std::size_t from, std::size_t to, std::vector<std::vector<double>>& channels) const {
    const std::size_t count = channels.size();
    const std::uint8_t* p = bytes_.data() + offset_ + from * width_;
    // A power of two: the product is the exact quotient the one-by-one reading divides out.
    const double scale = 1.0 / divisor_;
    std::size_t channel = from % count;
    for (std::size_t i = from; i < to; ++i, p += width_) {
      double value;
      if (format_ == SampleFormat::Float) {
        float f;
        std::memcpy(&f, p, 4);
        value = static_cast<double>(f);
        if (!std::isfinite(value) || std::abs(value) > MAX_SAMPLE_MAGNITUDE) return false;
      } else if (width_ == 2) {
        value = static_cast<double>(static_cast<std::int16_t>(p[0] | (p[1] << 8))) * scale;
      } else if (width_ == 3) {
        value = pcm24_sample(p);
      } else if (width_ == 1) {
        value = (static_cast<double>(p[0]) - 128.0) * scale;
      } else {
        const std::uint32_t raw = p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16) |
                                  (static_cast<std::uint32_t>(p[3]) << 24);
        value = static_cast<double>(static_cast<std::int32_t>(raw)) * scale;
      }
      channels[channel].push_back(value);
      if (++channel == count) channel = 0;
    }
    return true;
  }

  std::optional<double> next() {
    if (offset_ > bytes_.size() || bytes_.size() - offset_ < width_) return std::nullopt;
    const std::uint8_t* p = bytes_.data() + offset_;
    offset_ += width_;
    if (format_ == SampleFormat::Float) {
      float f;
      std::memcpy(&f, p, 4);  // little-endian host (x86-64, wasm32)
      return static_cast<double>(f);
    }
    switch (width_) {
      case 1: return (static_cast<double>(p[0]) - 128.0) / divisor_;
      case 2: return static_cast<double>(static_cast<std::int16_t>(p[0] | (p[1] << 8))) / divisor_;
      case 3: return pcm24_sample(p);
      default: {
        const std::uint32_t raw = p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16) |
                                  (static_cast<std::uint32_t>(p[3]) << 24);
        return static_cast<double>(static_cast<std::int32_t>(raw)) / divisor_;
      }
    }
  }

 private:
  std::span<const std::uint8_t> bytes_;
  SampleFormat format_;
  std::size_t width_;
  std::size_t offset_;
  double divisor_;
};

// Whole samples the bytes hold after the data chunk's start, whatever the chunk announces.
std::size_t stored_samples(std::span<const std::uint8_t> b, const Header& h) {
  return (b.size() - std::min(b.size(), h.data_offset)) / (h.bits / 8u);
}

double duration_of(const Header& h) {
  return static_cast<double>(h.sample_count / h.channels) / static_cast<double>(h.sample_rate);
}

// Every refusal that the header alone decides, in the order a user meets them.
AppResult<Header> checked_header(std::span<const std::uint8_t> b) {
  if (b.size() > MAX_BYTES) return too_many_bytes();
  if (b.size() < 12 || !tag_is(b, 0, "RIFF") || !tag_is(b, 8, "WAVE"))
    return invalid(NOT_RIFF);
  const std::optional<Header> header = read_header(b);
  if (!header) return invalid(BAD_HEADER);
  const Header& h = *header;
  if ((h.channels != 1 && h.channels != 2) || h.sample_rate < MIN_RATE_HZ || h.sample_rate > MAX_RATE_HZ)
    return invalid(BAD_LAYOUT);
  if (!encoding_supported(h)) return invalid(BAD_ENCODING);
  if (h.sample_count == 0 || h.sample_count > MAX_SAMPLES || duration_of(h) > MAX_DURATION_SECONDS)
    return invalid(BAD_LENGTH);
  return h;
}

}  // namespace

AppError invalid(std::string_view message) {
  return AppError::make(ErrorCode::InvalidInput, "import_audio", message);
}

AppError too_many_bytes() { return invalid(NOT_RIFF); }

std::size_t loudest_channel(std::span<const double> energies) {
  std::size_t loudest = 0;
  double loudest_energy = -1.0;
  for (std::size_t c = 0; c < energies.size(); ++c) {
    if (energies[c] >= loudest_energy) {  // equal energies: the later channel wins
      loudest = c;
      loudest_energy = energies[c];
    }
  }
  return loudest;
}

AppResult<WavLayout> inspect(std::span<const std::uint8_t> bytes) {
  PELMORA_TRY(const Header h, checked_header(bytes));
  const std::size_t stored = stored_samples(bytes, h);
  // Integer samples are finite and within full scale by construction; only floats need reading.
  if (h.format == SampleFormat::Float) {
    SampleReader reader(bytes, h);
    for (std::size_t i = 0; i < std::min(stored, h.sample_count); ++i) {
      const double value = *reader.next();
      if (!std::isfinite(value) || std::abs(value) > MAX_SAMPLE_MAGNITUDE) return invalid(EXTREME);
    }
  }
  if (stored < h.sample_count) return invalid(TRUNCATED);
  if (h.sample_count % h.channels != 0) return invalid(INCOMPLETE);
  return WavLayout{h.channels, h.sample_rate, duration_of(h), h.sample_count / h.channels};
}

AppResult<AudioAsset> decode(std::vector<std::uint8_t> bytes, std::string file_name,
                             const CancelFlag& cancelled) {
  const std::span<const std::uint8_t> b(bytes);
  PELMORA_TRY(const Header h, checked_header(b));
  const std::size_t frames = h.sample_count / h.channels;
  const double duration = duration_of(h);

  // Read a block of samples at a time, straight into the channels: the cancel polls, and which
  // refusal a damaged file meets first, stay those of reading one sample after another.
  const std::size_t available = std::min(stored_samples(b, h), h.sample_count);
  std::vector<std::vector<double>> channels(h.channels);
  for (auto& c : channels) c.reserve(frames + 1);
  SampleReader reader(b, h);
  for (std::size_t at = 0; at < h.sample_count; at += SAMPLES_PER_CANCEL_CHECK) {
    if (at >= available) return invalid(TRUNCATED);
    PELMORA_TRY_VOID(check_cancel(cancelled));
    const std::size_t end = std::min(at + SAMPLES_PER_CANCEL_CHECK, available);
    if (!reader.read(at, end, channels)) return invalid(EXTREME);
    if (end < std::min(at + SAMPLES_PER_CANCEL_CHECK, h.sample_count)) return invalid(TRUNCATED);
  }
  if (h.sample_count % h.channels != 0) return invalid(INCOMPLETE);

  std::vector<double> energies(channels.size(), 0.0);
  for (std::size_t c = 0; c < channels.size(); ++c)
    for (double v : channels[c]) energies[c] += v * v;
  const std::size_t loudest = loudest_channel(energies);

  std::vector<float> samples;
  samples.reserve(h.sample_count);
  for (std::size_t f = 0; f < frames; ++f)
    for (const auto& c : channels) samples.push_back(static_cast<float>(c[f]));

  std::vector<double> mono = std::move(channels[loudest]);
  PELMORA_TRY_VOID(check_cancel(cancelled));

  AudioAsset asset;
  asset.metadata.asset_id = next_id("asset");
  asset.metadata.file_name = std::move(file_name);
  asset.metadata.format = AudioFormat::Wav;
  asset.metadata.duration_seconds = duration;
  asset.metadata.sample_rate_hz = h.sample_rate;
  asset.metadata.channels = h.channels;
  asset.metadata.bit_depth = h.bits;
  asset.samples = std::move(samples);
  asset.bytes = std::move(bytes);
  asset.mono = std::move(mono);
  return asset;
}

}  // namespace pelmora::import

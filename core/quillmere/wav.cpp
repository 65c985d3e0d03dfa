#include "wav.hpp"

#include <cstring>
#include <fstream>
#include <iterator>

#include "processing/common/wav_write.hpp"

namespace pelmora::quillmere {
namespace {

constexpr std::uint16_t FORMAT_PCM = 1;
constexpr std::uint16_t FORMAT_FLOAT = 3;
constexpr std::uint16_t FORMAT_EXTENSIBLE = 0xFFFE;

std::uint32_t le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

float sample_at(const std::uint8_t* p, std::uint16_t format, std::uint16_t bits) {
  if (format == FORMAT_FLOAT) {
    if (bits == 32) {
      float value;
      std::memcpy(&value, p, 4);
      return value;
    }
    double value;
    std::memcpy(&value, p, 8);
    return static_cast<float>(value);
  }
  switch (bits) {
    case 8: return (static_cast<int>(p[0]) - 128) / 128.0f;
    case 16: return static_cast<std::int16_t>(le16(p)) / 32768.0f;
    case 24: {
      const auto raw = static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
      return static_cast<float>(static_cast<std::int32_t>(raw << 8) >> 8) / 8388608.0f;
    }
    default: return static_cast<float>(static_cast<std::int32_t>(le32(p)) / 2147483648.0);
  }
}

}  // namespace

Outcome<StereoAudio> read_wav_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return Failure{"The audio file could not be read"};
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const Failure invalid{"The audio file is not a WAV file this host reads"};
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    return invalid;
  }
  std::uint16_t format = 0, channels = 0, bits = 0, block = 0;
  std::uint32_t rate = 0;
  const std::uint8_t* data = nullptr;
  std::size_t data_size = 0;
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::uint8_t* chunk = bytes.data() + at;
    const std::size_t size = le32(chunk + 4);
    const std::size_t available = std::min(size, bytes.size() - at - 8);
    if (std::memcmp(chunk, "fmt ", 4) == 0 && available >= 16) {
      format = le16(chunk + 8);
      channels = le16(chunk + 10);
      rate = le32(chunk + 12);
      block = le16(chunk + 20);
      bits = le16(chunk + 22);
      if (format == FORMAT_EXTENSIBLE && available >= 40) format = le16(chunk + 32);
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      data = chunk + 8;
      data_size = available;
      break;
    }
    at += 8 + size + (size & 1);
  }
  const bool pcm = format == FORMAT_PCM && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
  const bool floating = format == FORMAT_FLOAT && (bits == 32 || bits == 64);
  if (data == nullptr || (!pcm && !floating) || channels < 1 || channels > 2 || rate == 0 ||
      block != channels * bits / 8) {
    return invalid;
  }
  StereoAudio audio;
  audio.sample_rate = rate;
  audio.channels = channels;
  const std::size_t frames = data_size / block;
  audio.left.resize(frames);
  audio.right.resize(frames);
  const std::size_t width = bits / 8;
  for (std::size_t i = 0; i < frames; ++i) {
    const std::uint8_t* frame = data + i * block;
    audio.left[i] = sample_at(frame, format, bits);
    audio.right[i] = channels == 2 ? sample_at(frame + width, format, bits) : audio.left[i];
  }
  return audio;
}

Outcome<Done> write_stereo_float_wav(const std::string& path, const StereoAudio& audio) {
  std::vector<float> interleaved(audio.frames() * 2);
  for (std::size_t i = 0; i < audio.frames(); ++i) {
    interleaved[2 * i] = audio.left[i];
    interleaved[2 * i + 1] = audio.right[i];
  }
  const CancelFlag never;
  auto bytes = wav_write::write_float_wav(interleaved, 2, audio.sample_rate, "quillmere", never);
  if (!bytes.ok()) return Failure{"The rendered audio is too long for a WAV file"};
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.value().data()), static_cast<std::streamsize>(bytes.value().size()));
  file.close();
  if (!file) return Failure{"The rendered audio could not be written"};
  return Done{};
}

}  // namespace pelmora::quillmere

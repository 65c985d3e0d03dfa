#include "processing/common/wav_write.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace pelmora::wav_write {

namespace {

constexpr std::int32_t MAX_CODE = 8'388'607;
constexpr std::int32_t MIN_CODE = -8'388'608;
constexpr std::uint8_t PCM_SUBFORMAT[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                            0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr std::uint8_t FLOAT_SUBFORMAT[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                              0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

void put(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}

void put_text(std::vector<std::uint8_t>& out, std::string_view text) {
  for (char c : text) out.push_back(std::uint8_t(c));
}

}  // namespace

std::int32_t quantize(float sample, float gain) {
  const float scaled = (sample * gain) * 8388608.0f;
  // Bounded before converting, since a float beyond the int32 range would be undefined to
  // convert; then rounded by hand, halves away from zero, because a call to the library's
  // rounding per sample was a third of writing a render.
  const float bounded = std::isnan(scaled) ? 0.0f : std::clamp(scaled, float(MIN_CODE), float(MAX_CODE));
  const auto whole = std::int32_t(bounded);
  const float rest = bounded - float(whole);  // exact: the fraction bits of bounded
  return whole + std::int32_t(rest >= 0.5f) - std::int32_t(rest <= -0.5f);
}

namespace {

constexpr std::uint16_t RENDER_SAMPLE_BYTES = 3;

// Little-endian, the low bytes of value.
void store(std::uint8_t* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = std::uint8_t(value >> (8 * i));
}

auto render_sample(float gain) {
  return [gain](std::uint8_t* at, float sample) {
    store(at, std::uint32_t(quantize(sample, gain)), RENDER_SAMPLE_BYTES);
  };
}

// The extensible header with its sizes, then every sample as its bytes, written in place.
template <class Put>
AppResult<std::vector<std::uint8_t>> write_wav(std::span<const float> samples, std::uint16_t channels,
                                               std::uint32_t sample_rate, std::uint16_t sample_bytes,
                                               const std::uint8_t (&subformat)[16], std::string_view operation,
                                               const CancelFlag& cancelled, Put put_sample) {
  constexpr std::uint64_t LIMIT = std::numeric_limits<std::uint32_t>::max();
  const std::uint64_t data_bytes = std::uint64_t(samples.size()) * sample_bytes;
  if ((channels != 1 && channels != 2) || sample_rate == 0 || samples.size() % channels != 0 ||
      data_bytes + HEADER_BYTES - 8 > LIMIT || std::uint64_t(sample_rate) * channels * sample_bytes > LIMIT) {
    return AppError::internal(operation);
  }
  std::vector<std::uint8_t> out;
  out.reserve(HEADER_BYTES + std::size_t(data_bytes));
  put_text(out, "RIFF");
  put(out, data_bytes + HEADER_BYTES - 8, 4);
  put_text(out, "WAVE");
  put_text(out, "fmt ");
  put(out, 40, 4);
  put(out, 0xFFFE, 2);
  put(out, channels, 2);
  put(out, sample_rate, 4);
  put(out, std::uint64_t(sample_rate) * channels * sample_bytes, 4);
  put(out, channels * std::uint32_t(sample_bytes), 2);
  put(out, sample_bytes * 8u, 2);
  put(out, 22, 2);
  put(out, sample_bytes * 8u, 2);
  put(out, (1u << channels) - 1u, 4);
  out.insert(out.end(), std::begin(subformat), std::end(subformat));
  put_text(out, "data");
  put(out, data_bytes, 4);
  // Grown a run of samples at a time, so each run's bytes are zeroed in cache just before
  // they are written instead of the whole block in a pass of its own.
  for (std::size_t from = 0; from < samples.size(); from += SAMPLES_PER_CANCEL_CHECK) {
    PELMORA_TRY_VOID(check_cancel(cancelled));
    const std::size_t to = std::min(samples.size(), from + SAMPLES_PER_CANCEL_CHECK);
    out.resize(out.size() + (to - from) * sample_bytes);
    std::uint8_t* at = out.data() + HEADER_BYTES + from * sample_bytes;
    for (std::size_t i = from; i < to; ++i, at += sample_bytes) put_sample(at, samples[i]);
  }
  return out;
}

}  // namespace

float peak_of(std::span<const float> samples) {
  // Eight running maxima side by side; a maximum is the same in any order.
  constexpr std::size_t LANES = 8;
  float lanes[LANES] = {};
  const std::size_t whole = samples.size() / LANES * LANES;
  for (std::size_t i = 0; i < whole; i += LANES)
    for (std::size_t k = 0; k < LANES; ++k) lanes[k] = std::max(lanes[k], std::abs(samples[i + k]));
  float peak = *std::max_element(std::begin(lanes), std::end(lanes));
  for (std::size_t i = whole; i < samples.size(); ++i) peak = std::max(peak, std::abs(samples[i]));
  return peak;
}

float gain_for_peak(float peak) { return peak > 0.999f ? 0.999f / peak : 1.0f; }

float peak_guard_gain(std::span<const float> samples) { return gain_for_peak(peak_of(samples)); }

AppResult<std::vector<std::uint8_t>> write_render_wav(std::span<const float> samples,
                                                      std::uint16_t channels, std::uint32_t sample_rate,
                                                      float gain, std::string_view operation,
                                                      const CancelFlag& cancelled) {
  return write_wav(samples, channels, sample_rate, RENDER_SAMPLE_BYTES, PCM_SUBFORMAT, operation, cancelled,
                   render_sample(gain));
}

AppResult<std::vector<std::uint8_t>> patch_render_wav(std::span<const std::uint8_t> earlier,
                                                      std::span<const SamplePatch> patches, float gain,
                                                      const CancelFlag& cancelled) {
  const auto put_sample = render_sample(gain);
  std::vector<std::uint8_t> out;
  out.reserve(earlier.size());
  // Built in order, each byte written once: the runs between patches copied whole, a patch's
  // samples written a run at a time as a new file's are.
  std::size_t copied = 0;  // bytes of earlier taken over, or passed by a patch
  for (const SamplePatch& patch : patches) {
    const std::size_t from = HEADER_BYTES + patch.first * RENDER_SAMPLE_BYTES;
    out.insert(out.end(), earlier.begin() + std::ptrdiff_t(copied), earlier.begin() + std::ptrdiff_t(from));
    for (std::size_t run = 0; run < patch.samples.size(); run += SAMPLES_PER_CANCEL_CHECK) {
      PELMORA_TRY_VOID(check_cancel(cancelled));
      const std::size_t to = std::min(patch.samples.size(), run + SAMPLES_PER_CANCEL_CHECK);
      const std::size_t at = out.size();
      out.resize(at + (to - run) * RENDER_SAMPLE_BYTES);
      std::uint8_t* into = out.data() + at;
      for (std::size_t i = run; i < to; ++i, into += RENDER_SAMPLE_BYTES) put_sample(into, patch.samples[i]);
    }
    copied = from + patch.samples.size() * RENDER_SAMPLE_BYTES;
  }
  out.insert(out.end(), earlier.begin() + std::ptrdiff_t(copied), earlier.end());
  return out;
}

AppResult<std::vector<std::uint8_t>> write_float_wav(std::span<const float> samples, std::uint16_t channels,
                                                     std::uint32_t sample_rate, std::string_view operation,
                                                     const CancelFlag& cancelled) {
  return write_wav(samples, channels, sample_rate, 4, FLOAT_SUBFORMAT, operation, cancelled,
                   [](std::uint8_t* at, float sample) { store(at, std::bit_cast<std::uint32_t>(sample), 4); });
}

}  // namespace pelmora::wav_write

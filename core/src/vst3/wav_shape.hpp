#pragma once
// The shape of a WAV file the helper reads or writes, taken from its header without decoding
// it: the plugin paths pass audio on as the bytes they were given and only check the shape
// and, for a render the helper wrote, that every sample is finite.

#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "records/error.hpp"
#include "vst3/helper.hpp"

namespace pelmora::vst3 {

struct WavShape {
  bool floating = false;  // IEEE float samples, 32 or 64 bits
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t bits = 0;
  std::uint64_t frames = 0;  // samples of all channels / channels, as the header announces
  std::span<const std::uint8_t> data;  // the data chunk as far as the file holds it
};

// The shape, or the reason the bytes are no WAV file this system reads.
std::variant<WavShape, std::string> read_wav_shape(std::span<const std::uint8_t> bytes);

enum class SampleCheck { Finite, NotFinite, Unreadable };
// Reads every sample of a floating-point file as a 32-bit float.
SampleCheck check_samples(const WavShape& shape);

// The text the reader gives for samples the file does not hold.
inline constexpr std::string_view SAMPLES_MISSING = "the WAV data ends before its last sample";

// What a caller answers for a render the helper wrote that does not fit its input.
struct RenderRefusals {
  std::string_view operation;
  std::string_view incompatible;   // not stereo float at the input's rate and length
  std::string_view invalid_audio;  // a sample that is not finite
};
// The helper's render must be 2-channel float at `rate` with exactly `frames` frames and
// finite samples; a header or sample the reader cannot take is the caller's io error.
AppResult<void> check_render_output(std::span<const std::uint8_t> output, std::uint32_t rate, std::uint64_t frames,
                                    const RenderRefusals& refusals, const IoError& io);

}  // namespace pelmora::vst3

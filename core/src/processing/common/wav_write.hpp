#pragma once
// The one WAV layout every render leaves the core in: 24-bit integer PCM (or, for audio handed
// on to further processing, 32-bit float) in the extensible form, a fixed 68-byte header and
// one data chunk, never a pad byte. Renders, the note preview
// and exports all hand the page these bytes, so the header is written field by field here and
// nowhere else.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "records/cancel.hpp"
#include "records/error.hpp"

namespace pelmora::wav_write {

inline constexpr std::size_t HEADER_BYTES = 68;
inline constexpr std::size_t SAMPLES_PER_CANCEL_CHECK = 16'384;

// One sample as written: round(sample × gain × 2^23) in 32-bit float, halves away from zero,
// clamped to the 24-bit range; a NaN becomes 0.
std::int32_t quantize(float sample, float gain);

// The whole file of interleaved samples. A layout the header cannot describe (not 1 or 2
// channels, rate 0, a partial frame, data beyond the 32-bit size fields) is internal under
// operation; the cancel flag is polled every 16384 samples.
AppResult<std::vector<std::uint8_t>> write_render_wav(std::span<const float> samples,
                                                      std::uint16_t channels, std::uint32_t sample_rate,
                                                      float gain, std::string_view operation,
                                                      const CancelFlag& cancelled);

// The whole-file gain that brings a peak above 0.999 down to 0.999, else 1; in 32-bit float.
float peak_guard_gain(std::span<const float> samples);

// The largest magnitude of samples (a NaN counts for nothing), and the peak guard's gain for it:
// peak_guard_gain is gain_for_peak(peak_of(samples)), so a file's gain may be found from the
// peaks of its parts.
float peak_of(std::span<const float> samples);
float gain_for_peak(float peak);

// Samples written over a run of an earlier render WAV: from the sample at first (counted across
// channels), these samples.
struct SamplePatch {
  std::size_t first = 0;
  std::span<const float> samples;
};

// The render WAV that earlier would be had its samples under the patches (sorted, apart, inside
// it) been these, all at gain: earlier's bytes copied, the patches' written. Earlier must be a
// write_render_wav file; the cancel flag is polled as there.
AppResult<std::vector<std::uint8_t>> patch_render_wav(std::span<const std::uint8_t> earlier,
                                                      std::span<const SamplePatch> patches, float gain,
                                                      const CancelFlag& cancelled);

// The same layout with 32-bit IEEE float samples written unchanged: no gain, no clamp.
AppResult<std::vector<std::uint8_t>> write_float_wav(std::span<const float> samples, std::uint16_t channels,
                                                     std::uint32_t sample_rate, std::string_view operation,
                                                     const CancelFlag& cancelled);

}  // namespace pelmora::wav_write

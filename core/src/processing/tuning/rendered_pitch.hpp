#pragma once
// The corrected pitch of a render, measured from its own 24-bit WAV without importing it
// again or copying a sample: the loudest channel read as the import reads it, and, against the vocal's
// earlier render, only the frames whose window holds a sample that changed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "processing/analysis.hpp"
#include "processing/executor.hpp"
#include "processing/import.hpp"
#include "records/audio.hpp"
#include "records/cancel.hpp"
#include "records/error.hpp"

namespace pelmora::tuning {

// The channel of wav (bytes of wav_write::write_render_wav with the given channel count) the
// import would make the asset's mono, read in place.
import::Pcm24Channel loudest_rendered_channel(std::span<const std::uint8_t> wav, std::size_t channels);

// Frame spans where two such WAVs of one layout differ, found a block of frames at a time
// (a span may take in a few equal frames around a difference). Different lengths differ
// everywhere.
std::vector<analysis::Span> changed_frames(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after,
                                           std::size_t channels);

// The same for two WAVs of one length known to agree outside the frame spans within (sorted,
// apart): only those are compared.
std::vector<analysis::Span> changed_frames_within(std::span<const std::uint8_t> before,
                                                  std::span<const std::uint8_t> after, std::size_t channels,
                                                  std::span<const analysis::Span> within);

struct EarlierRender {
  std::span<const std::uint8_t> wav;
  std::size_t channel = 0;
  std::span<const PitchFrame> frames;
  // Frame spans outside of which the new WAV's bytes are known to be earlier's; none: anywhere.
  std::optional<std::span<const analysis::Span>> differ_within;
};

// The frames of wav's loudest channel, those of earlier reused where no sample they read
// changed (earlier may be null: everything is measured). The channel is the render's to keep.
AppResult<std::vector<PitchFrame>> rendered_frames(std::span<const std::uint8_t> wav, std::size_t channels,
                                                   std::uint32_t rate, const EarlierRender* earlier,
                                                   std::size_t& channel, const CancelFlag& cancelled,
                                                   Executor& executor);

}  // namespace pelmora::tuning

/*
 * Picks the channel to measure from a render's interleaved 24-bit samples, then hands it to the
 * analysis with the frame spans that must be measured anew. Those spans come from comparing raw
 * bytes with an earlier render, block by block. Earlier pitch frames are passed on only when both
 * renders settled on the same channel. Nothing is held between calls.
 */
#include "processing/tuning/rendered_pitch.hpp"

#include <cstring>

#include "processing/common/wav_write.hpp"

namespace pelmora::tuning {
namespace {

constexpr std::size_t SAMPLE_BYTES = 3;
constexpr std::size_t FRAMES_PER_COMPARE = 256;

}  // namespace

import::Pcm24Channel loudest_rendered_channel(std::span<const std::uint8_t> wav, std::size_t channels) {
  // The WAV must be at least a header long, since subspan does not check. The division below drops
  // a trailing partial frame.
  const std::span<const std::uint8_t> data = wav.subspan(wav_write::HEADER_BYTES);
  const std::size_t frames = data.size() / (SAMPLE_BYTES * channels);
  const std::span<const std::uint8_t> whole = data.first(frames * SAMPLE_BYTES * channels);
  // A single channel has no rival, so the energy pass over the samples is skipped.
  if (channels == 1) return import::Pcm24Channel{whole, 1, 0};
  // Each channel's energy adds its samples in order, as the import's does.
  std::vector<double> energies(channels, 0.0);
  const std::uint8_t* p = data.data();
  for (std::size_t f = 0; f < frames; ++f)
    for (std::size_t c = 0; c < channels; ++c, p += SAMPLE_BYTES) {
      const double v = import::pcm24_sample(p);
      energies[c] += v * v;
    }
  return import::Pcm24Channel{whole, channels, import::loudest_channel(energies)};
}

std::vector<analysis::Span> changed_frames(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after,
                                           std::size_t channels) {
  // A WAV shorter than its header counts as zero frames, which keeps the unsigned subtraction from
  // wrapping.
  const std::size_t frames = after.size() < wav_write::HEADER_BYTES
                                 ? 0
                                 : (after.size() - wav_write::HEADER_BYTES) / (SAMPLE_BYTES * channels);
  if (before.size() != after.size()) return {analysis::Span{0, frames}};
  const analysis::Span whole{0, frames};
  return changed_frames_within(before, after, channels, {&whole, 1});
}

// Sizes are not compared here, so both WAVs must reach the end of the last span or memcmp reads
// past a buffer.
std::vector<analysis::Span> changed_frames_within(std::span<const std::uint8_t> before,
                                                  std::span<const std::uint8_t> after, std::size_t channels,
                                                  std::span<const analysis::Span> within) {
  const std::size_t frame_bytes = SAMPLE_BYTES * channels;
  std::vector<analysis::Span> changed;
  for (const analysis::Span& span : within) {
    for (std::size_t from = span.begin; from < span.end; from += FRAMES_PER_COMPARE) {
      const std::size_t to = std::min(span.end, from + FRAMES_PER_COMPARE);
      const std::size_t at = wav_write::HEADER_BYTES + from * frame_bytes;
      if (std::memcmp(before.data() + at, after.data() + at, (to - from) * frame_bytes) == 0) continue;
      // Differing blocks that touch become one span. With 600 frames and changes at 300 and 520,
      // blocks 256–512 and 512–600 come back as 256–600.
      if (!changed.empty() && changed.back().end == from) {
        changed.back().end = to;
      } else {
        changed.push_back(analysis::Span{from, to});
      }
    }
  }
  return changed;
}

AppResult<std::vector<PitchFrame>> rendered_frames(std::span<const std::uint8_t> wav, std::size_t channels,
                                                   std::uint32_t rate, const EarlierRender* earlier,
                                                   std::size_t& channel, const CancelFlag& cancelled,
                                                   Executor& executor) {
  const import::Pcm24Channel mono = loudest_rendered_channel(wav, channels);
  // Set before measuring, so the caller's channel is written even when the measurement fails or is
  // cancelled.
  channel = mono.channel;
  // Another channel read is other audio, even where the bytes agree.
  if (earlier == nullptr || earlier->channel != mono.channel)
    return analysis::measure_frames_outside(mono, rate, cancelled, {}, {}, executor);
  const std::vector<analysis::Span> changed =
      earlier->differ_within ? changed_frames_within(earlier->wav, wav, channels, *earlier->differ_within)
                             : changed_frames(earlier->wav, wav, channels);
  return analysis::measure_frames_outside(mono, rate, cancelled, earlier->frames, changed, executor);
}

}  // namespace pelmora::tuning

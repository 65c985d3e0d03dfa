/*
 * Builds the inputs of session tests: raw container bytes, sine recordings and filled-in records.
 * container joins its parts with text_bytes and append_u64 and checks nothing, so a test can give
 * it a count or lengths that contradict the sections. The record builders depend on their
 * arguments alone and share no state; manifest takes its audio record from metadata.
 */
#include "support/session_fixture.hpp"

#include <cmath>

#include "json/reader.hpp"
#include "support/wav_fixture.hpp"

namespace pelmora::session_fixture {

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Least significant byte first on any host: 0x0102 becomes 02 01 and then six zero bytes.
void append_u64(Bytes& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Bytes container(std::string_view magic, std::optional<std::uint64_t> count,
                const std::vector<Bytes>& sections,
                const std::optional<std::vector<std::uint64_t>>& lengths, const Bytes& trailing) {
  // A 4-byte magic, a count and sections of 3 and 5 bytes give 4 + 8 + 2 × 8 + 8 = 36 bytes.
  Bytes out = text_bytes(magic);
  if (count) append_u64(out, *count);
  if (lengths) {
    for (const auto length : *lengths) append_u64(out, length);
  } else {
    for (const auto& section : sections) append_u64(out, section.size());
  }
  for (const auto& section : sections) out.insert(out.end(), section.begin(), section.end());
  out.insert(out.end(), trailing.begin(), trailing.end());
  return out;
}

Bytes wav(double seconds, std::uint32_t rate, std::uint16_t channels, std::uint16_t bits) {
  const auto frames = static_cast<std::size_t>(std::llround(seconds * rate));
  std::vector<double> samples(frames * channels);
  for (std::size_t i = 0; i < frames; ++i) {
    for (std::uint16_t c = 0; c < channels; ++c)
      samples[i * channels + c] = 0.5 * std::sin(2.0 * M_PI * 220.0 * static_cast<double>(i) / rate);
  }
  wav_fixture::Layout layout;
  layout.channels = channels;
  layout.sample_rate = rate;
  layout.bits = bits;
  return wav_fixture::wav(layout, samples);
}

AudioMetadata metadata(std::string asset_id, double seconds, std::uint32_t rate,
                       std::uint16_t channels, std::uint16_t bits) {
  // seconds is passed on unrounded while wav rounds to whole frames, so the two agree exactly only
  // where seconds × rate is whole, as in 0.5 × 8000 = 4000.
  return AudioMetadata{std::move(asset_id), "take.wav", AudioFormat::Wav, seconds, rate, channels,
                       bits};
}

PitchAnalysis analysis(std::string analysis_id, std::string asset_id, double seconds,
                       std::size_t notes, std::size_t frames) {
  PitchAnalysis out;
  // Copied, not moved: the note ids below are still built from analysis_id.
  out.analysis_id = analysis_id;
  out.asset_id = std::move(asset_id);
  for (std::size_t i = 0; i < frames; ++i) {
    // Even frames are voiced and odd ones have no frequency. Ten frames over 0.5 s fall at 0,
    // 0.05, … 0.45, so none lands on the end itself.
    out.frames.push_back(PitchFrame{seconds * static_cast<double>(i) / static_cast<double>(frames),
                                    i % 2 == 0 ? std::optional<double>(220.0) : std::nullopt, 0.5});
  }
  // The max keeps a request for 0 notes from dividing by zero.
  const double span = seconds / static_cast<double>(std::max<std::size_t>(notes, 1));
  for (std::size_t i = 0; i < notes; ++i) {
    out.notes.push_back(SungNote{analysis_id + "-note-" + std::to_string(i),
                                 span * static_cast<double>(i), span * static_cast<double>(i + 1),
                                 57.0, 57, 0.9});
  }
  out.key_candidates.push_back(KeyCandidate{MusicalKey{PitchClass::A, Scale::Minor}, 0.7});
  return out;
}

CorrectedAudio render(std::string render_id, std::string asset_id, double seconds) {
  CorrectedAudio out;
  out.pitch_frames = {PitchFrame{0.0, 220.0, 0.9}};
  out.timing_moves = {TimingMove{0.1, 0.2, 0.1, 0.12}};
  out.corrected_notes = 2;
  out.render_id = std::move(render_id);
  out.asset_id = std::move(asset_id);
  out.duration_seconds = seconds;
  return out;
}

Manifest manifest(double seconds) {
  Manifest out;
  out.version = 1;
  out.audio = metadata("asset-1", seconds);
  out.ui = *json::parse(R"({"zoom":2})");
  return out;
}

}  // namespace pelmora::session_fixture

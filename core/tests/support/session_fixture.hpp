#pragma once
// Session files for tests: containers assembled byte by byte (any magic, count and lengths,
// also lying ones), short WAV recordings and the records that describe them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/session.hpp"

namespace pelmora::session_fixture {

using Bytes = std::vector<std::uint8_t>;

Bytes text_bytes(std::string_view text);
void append_u64(Bytes& out, std::uint64_t value);

// magic, then the count when given, then the lengths (the sections' own unless given), then
// the sections and the trailing bytes.
Bytes container(std::string_view magic, std::optional<std::uint64_t> count,
                const std::vector<Bytes>& sections,
                const std::optional<std::vector<std::uint64_t>>& lengths = std::nullopt,
                const Bytes& trailing = {});

// A mono 16-bit WAV of a sine at 220 Hz; `bits` 24 for a render's format.
Bytes wav(double seconds, std::uint32_t rate = 8000, std::uint16_t channels = 1,
          std::uint16_t bits = 16);

// The metadata a decode of wav(seconds, rate, channels, bits) gives, under the asset id.
AudioMetadata metadata(std::string asset_id, double seconds, std::uint32_t rate = 8000,
                       std::uint16_t channels = 1, std::uint16_t bits = 16);

// An analysis of `notes` notes and `frames` frames spread over `seconds`.
PitchAnalysis analysis(std::string analysis_id, std::string asset_id, double seconds,
                       std::size_t notes = 3, std::size_t frames = 10);

CorrectedAudio render(std::string render_id, std::string asset_id, double seconds);

// version 1, the lead's metadata, ui {"zoom": 2}, nothing else.
Manifest manifest(double seconds = 0.5);

}  // namespace pelmora::session_fixture

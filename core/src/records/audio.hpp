#pragma once
// A loaded recording as the page sees it and what the pitch analysis found in it.
// Plain values: no ranges are checked here; the engine fills them and the codecs carry them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

enum class AudioFormat { Wav };

// Numbered from C upward; the engine's key arithmetic relies on these values.
enum class PitchClass : std::uint8_t { C, CSharp, D, DSharp, E, F, FSharp, G, GSharp, A, ASharp, B };

enum class Scale { Major, Minor, Chromatic };

struct MusicalKey {
  PitchClass tonic = PitchClass::C;
  Scale scale = Scale::Major;

  bool operator==(const MusicalKey&) const = default;
};

struct AudioMetadata {
  std::string asset_id;
  std::string file_name;
  AudioFormat format = AudioFormat::Wav;
  double duration_seconds = 0.0;
  std::uint32_t sample_rate_hz = 0;
  std::uint16_t channels = 0;
  std::uint16_t bit_depth = 0;

  bool operator==(const AudioMetadata&) const = default;
};

struct PitchFrame {
  double time_seconds = 0.0;
  std::optional<double> frequency_hz;  // none when the frame is unvoiced
  double confidence = 0.0;

  bool operator==(const PitchFrame&) const = default;
};

struct SungNote {
  std::string id;
  double start_seconds = 0.0;
  double end_seconds = 0.0;
  double measured_midi = 0.0;
  std::optional<std::uint8_t> suggested_midi;
  double confidence = 0.0;

  bool operator==(const SungNote&) const = default;
};

struct KeyCandidate {
  MusicalKey key;
  double confidence = 0.0;

  bool operator==(const KeyCandidate&) const = default;
};

struct PitchAnalysis {
  std::string analysis_id;
  std::string asset_id;
  std::vector<PitchFrame> frames;
  std::vector<SungNote> notes;
  std::vector<KeyCandidate> key_candidates;
  std::vector<std::string> warnings;

  bool operator==(const PitchAnalysis&) const = default;
};

}  // namespace pelmora

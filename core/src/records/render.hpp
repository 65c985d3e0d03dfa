#pragma once
// What a render did (CorrectedAudio and its parts) and what a harmony voice is to be.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/audio.hpp"
#include "records/tuning.hpp"

namespace pelmora {

// A stretch of the source moved by target_seconds - source_seconds.
struct TimingMove {
  double source_start_seconds = 0.0;
  double source_end_seconds = 0.0;
  double source_seconds = 0.0;
  double target_seconds = 0.0;

  bool operator==(const TimingMove&) const = default;
};

struct ProcessingStats {
  std::uint64_t sections = 0;
  std::uint64_t reused_sections = 0;
  double processed_seconds = 0.0;

  bool operator==(const ProcessingStats&) const = default;
};

struct CorrectedAudio {
  std::optional<ProcessingStats> processing;
  std::optional<std::uint32_t> note_gain_envelope_version;  // none: version 1
  std::vector<PitchFrame> pitch_frames;
  // Note moves first, then automatic phrase moves: a note sounds at the first move whose
  // stretch holds it, so its own move wins.
  std::vector<TimingMove> timing_moves;
  std::uint64_t corrected_notes = 0;
  double peak_gain_db = 0.0;
  std::vector<std::string> warnings;
  std::string render_id;
  std::string asset_id;
  double duration_seconds = 0.0;

  bool operator==(const CorrectedAudio&) const = default;
};

// Pitch classes as numbers, C = 0.
struct ChordSpan {
  double start = 0.0;
  double end = 0.0;
  std::uint8_t root = 0;
  std::vector<std::uint8_t> tones;

  bool operator==(const ChordSpan&) const = default;
};

struct NoteSemitones {
  std::string note_id;
  std::int32_t semitones = 0;

  bool operator==(const NoteSemitones&) const = default;
};

struct HarmonyRequest {
  std::string analysis_id;
  TuningSettings settings;
  std::optional<MusicalKey> key;  // none or chromatic: each lead note is a major tonic
  std::int32_t steps = 0;
  std::vector<NoteSemitones> note_semitones;  // the first entry for a note counts
  std::vector<ChordSpan> chords;
  bool follow_chords = false;
  std::vector<std::string> chord_notes;
  std::vector<std::string> hold_notes;

  bool operator==(const HarmonyRequest&) const = default;
};

struct ImportedHarmonyRequest {
  std::string analysis_id;
  TuningSettings settings;
  std::string voice_key;
  std::vector<ChordSpan> chords;
  std::vector<std::string> chord_notes;

  bool operator==(const ImportedHarmonyRequest&) const = default;
};

// What one harmony render cost; sent to the page before the voice.
struct HarmonyRenderStats {
  std::uint64_t sections = 0;
  std::uint64_t reused_sections = 0;
  double processed_seconds = 0.0;
  std::string source_key;  // SHA-256 of the recording's WAV bytes
  bool cache_hit = false;

  bool operator==(const HarmonyRenderStats&) const = default;
};

// "entry.json" of a harmony disk-cache entry.
struct HarmonyCacheEntry {
  std::string key;
  std::string checksum;  // SHA-256 of "audio.wav"
  std::uint64_t sections = 0;

  bool operator==(const HarmonyCacheEntry&) const = default;
};

}  // namespace pelmora

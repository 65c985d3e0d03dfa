#pragma once
// One vocal's correction settings as the page sends them with every render, preview and
// measurement. The core keeps no copy; its caches key on the settings' written value.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "records/audio.hpp"
#include "records/note_edits.hpp"

namespace pelmora {

enum class CorrectionProfile { Natural };

struct VibratoControl {
  double reduction = 0.0;
  std::optional<double> limit_cents;  // none: no limit

  bool operator==(const VibratoControl&) const = default;
};

struct QuantizationSettings {
  bool enabled = false;
  double bpm = 0.0;
  double phase_seconds = 0.0;
  std::uint8_t subdivision = 0;
  double strength = 0.0;

  bool operator==(const QuantizationSettings&) const = default;
};

// A manual decision for one note, tagged by "mode" in JSON.
struct NoteOverride {
  struct Target {
    std::string note_id;
    std::uint8_t midi = 0;

    bool operator==(const Target&) const = default;
  };
  struct Unchanged {
    std::string note_id;

    bool operator==(const Unchanged&) const = default;
  };

  std::variant<Target, Unchanged> value;

  const std::string& note_id() const {
    return std::visit([](const auto& variant) -> const std::string& { return variant.note_id; },
                      value);
  }

  bool operator==(const NoteOverride&) const = default;
};

struct TuningSettings {
  std::vector<NoteGain> note_gain;
  std::vector<NoteCorrection> note_correction;
  std::vector<NoteLength> note_lengths;
  std::vector<NoteTiming> note_timing;
  // Present, or a non-empty note_vibrato, switches the engine to selective vibrato handling.
  std::optional<VibratoControl> vibrato;
  std::vector<NoteVibrato> note_vibrato;
  std::vector<NoteAttack> note_attacks;
  std::vector<NoteSplit> note_splits;  // applied before the merges, in list order
  std::vector<NoteMerge> note_merges;
  std::optional<QuantizationSettings> quantization;
  CorrectionProfile profile = CorrectionProfile::Natural;
  bool preserve_formants = false;
  bool preserve_vibrato = false;
  // None selects the older on/off behaviour of preserve_vibrato, which older saved
  // settings rely on.
  std::optional<double> vibrato_amount;
  std::optional<MusicalKey> key_override;
  double correction_amount = 0.0;
  double correction_speed_ms = 0.0;
  std::vector<NoteOverride> note_overrides;

  bool operator==(const TuningSettings&) const = default;
};

}  // namespace pelmora

#pragma once
// Decisions and measurements about single notes. Every id names a note of the effective
// note list (splits applied first, then merges) except a split's or merge's own ids, which
// name the list as it stands when that entry applies. Ranges are the engine's to check.

#include <array>
#include <optional>
#include <string>

namespace pelmora {

struct NoteGain {
  std::string note_id;
  double gain_db = 0.0;

  bool operator==(const NoteGain&) const = default;
};

// Written only: the answer of note_levels.
struct NoteLevel {
  std::string note_id;
  std::optional<double> rms_dbfs;   // none when the note's span is empty or silent
  std::optional<double> peak_dbfs;

  bool operator==(const NoteLevel&) const = default;
};

struct NoteCorrection {
  std::string note_id;
  double amount = 0.0;

  bool operator==(const NoteCorrection&) const = default;
};

struct NoteLength {
  std::string note_id;
  double duration_seconds = 0.0;

  bool operator==(const NoteLength&) const = default;
};

struct NoteTiming {
  std::string note_id;
  double offset_seconds = 0.0;

  bool operator==(const NoteTiming&) const = default;
};

struct NoteAttack {
  std::string note_id;
  double amount = 0.0;
  double shift_cents = 0.0;
  double duration_ms = 0.0;

  bool operator==(const NoteAttack&) const = default;
};

struct NoteVibrato {
  std::string note_id;
  double reduction = 0.0;
  std::optional<double> limit_cents;  // none: no limit

  bool operator==(const NoteVibrato&) const = default;
};

struct NoteSplit {
  std::string note_id;
  double at_seconds = 0.0;  // on the recording's timeline, not relative to the note

  bool operator==(const NoteSplit&) const = default;
};

struct NoteMerge {
  std::array<std::string, 2> note_ids;  // the earlier note first

  bool operator==(const NoteMerge&) const = default;
};

}  // namespace pelmora

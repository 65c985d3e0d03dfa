#pragma once
// JSON forms of TuningSettings. The engine's control cache keys on the canonical text of
// the settings' value, so what is left out when empty or none is part of the contract:
// the eight edit lists, vibrato and vibratoAmount are omitted; quantization and
// keyOverride are always written, as null when none.

#include <variant>

#include "json/record.hpp"
#include "records/audio_codec.hpp"
#include "records/note_edits_codec.hpp"
#include "records/tuning.hpp"

namespace pelmora {

constexpr auto json_enum(json::Tag<CorrectionProfile>) {
  return json::enum_names<CorrectionProfile>("natural");
}

constexpr auto json_record(json::Tag<VibratoControl>) {
  return json::record("VibratoControl", json::field("reduction", &VibratoControl::reduction),
                      json::field("limitCents", &VibratoControl::limit_cents));
}

constexpr auto json_record(json::Tag<QuantizationSettings>) {
  return json::record("QuantizationSettings",
                      json::field("enabled", &QuantizationSettings::enabled),
                      json::field("bpm", &QuantizationSettings::bpm),
                      json::field("phaseSeconds", &QuantizationSettings::phase_seconds),
                      json::field("subdivision", &QuantizationSettings::subdivision),
                      json::field("strength", &QuantizationSettings::strength));
}

constexpr auto json_record(json::Tag<NoteOverride::Target>) {
  return json::record("NoteOverride target", json::field("noteId", &NoteOverride::Target::note_id),
                      json::field("midi", &NoteOverride::Target::midi));
}

constexpr auto json_record(json::Tag<NoteOverride::Unchanged>) {
  return json::record("NoteOverride unchanged",
                      json::field("noteId", &NoteOverride::Unchanged::note_id));
}

using NoteOverrideVariant = decltype(NoteOverride::value);

constexpr auto json_tagged(json::Tag<NoteOverrideVariant>) {
  return json::tagged<NoteOverrideVariant>("mode", "target", "unchanged");
}

constexpr auto json_record(json::Tag<TuningSettings>) {
  using json::Presence;
  using json::Write;
  using S = TuningSettings;
  return json::record(
      "TuningSettings",
      json::field("noteGain", &S::note_gain, Presence::Defaulted, Write::OmitWhenEmpty),
      json::field("noteCorrection", &S::note_correction, Presence::Defaulted, Write::OmitWhenEmpty),
      json::field("noteLengths", &S::note_lengths, Presence::Defaulted, Write::OmitWhenEmpty),
      json::field("noteTiming", &S::note_timing, Presence::Defaulted, Write::OmitWhenEmpty),
      json::field("vibrato", &S::vibrato, Presence::Defaulted, Write::OmitWhenNone),
      json::field("noteVibrato", &S::note_vibrato, Presence::Defaulted, Write::OmitWhenEmpty),
      json::field("noteAttacks", &S::note_attacks, Presence::Defaulted, Write::OmitWhenEmpty),
      json::field("noteSplits", &S::note_splits, Presence::Defaulted, Write::OmitWhenEmpty),
      json::field("noteMerges", &S::note_merges, Presence::Defaulted, Write::OmitWhenEmpty),
      json::field("quantization", &S::quantization, Presence::Defaulted),
      json::field("profile", &S::profile),
      json::field("preserveFormants", &S::preserve_formants),
      json::field("preserveVibrato", &S::preserve_vibrato),
      json::field("vibratoAmount", &S::vibrato_amount, Presence::Defaulted, Write::OmitWhenNone),
      json::field("keyOverride", &S::key_override),
      json::field("correctionAmount", &S::correction_amount),
      json::field("correctionSpeedMs", &S::correction_speed_ms),
      json::field("noteOverrides", &S::note_overrides));
}

}  // namespace pelmora

// NoteOverride keeps its variant in a member, so engine code can ask any entry its note id;
// its JSON form is the tagged form of that variant.
template <>
struct pelmora::json::Codec<pelmora::NoteOverride> {
  using Variant = pelmora::NoteOverrideVariant;

  static AppResult<pelmora::NoteOverride> read(const Node& node, std::size_t depth) {
    PELMORA_TRY(Variant value, Codec<Variant>::read(node, depth));
    return pelmora::NoteOverride{std::move(value)};
  }
  static void write(Writer& writer, const pelmora::NoteOverride& entry) {
    Codec<Variant>::write(writer, entry.value);
  }
  static Value value(const pelmora::NoteOverride& entry) {
    return Codec<Variant>::value(entry.value);
  }
};

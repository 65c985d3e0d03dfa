/*
 * Binds the per-note edit records to their JSON keys. An overload is picked by its Tag type and
 * pairs each camelCase key with a pointer to the member that holds it. The order of the fields
 * matters as well as the keys, since it sets their places in the array form: a NoteSplit can stand
 * as ["n-3", 1.5], the id first and the seconds second.
 */
#pragma once
// JSON forms of the per-note edit records. Every key is required except a NoteVibrato's
// limitCents, which is none when absent or null but must fill its place in the array form.

#include "json/record.hpp"
#include "records/note_edits.hpp"

namespace pelmora {

constexpr auto json_record(json::Tag<NoteGain>) {
  return json::record("NoteGain", json::field("noteId", &NoteGain::note_id),
                      json::field("gainDb", &NoteGain::gain_db));
}

// A silent note still gets its entry: both levels are none, which is distinct from a level of 0
// dBFS, full scale.
constexpr auto json_record(json::Tag<NoteLevel>) {
  return json::record("NoteLevel", json::field("noteId", &NoteLevel::note_id),
                      json::field("rmsDbfs", &NoteLevel::rms_dbfs),
                      json::field("peakDbfs", &NoteLevel::peak_dbfs));
}

constexpr auto json_record(json::Tag<NoteCorrection>) {
  return json::record("NoteCorrection", json::field("noteId", &NoteCorrection::note_id),
                      json::field("amount", &NoteCorrection::amount));
}

constexpr auto json_record(json::Tag<NoteLength>) {
  return json::record("NoteLength", json::field("noteId", &NoteLength::note_id),
                      json::field("durationSeconds", &NoteLength::duration_seconds));
}

constexpr auto json_record(json::Tag<NoteTiming>) {
  return json::record("NoteTiming", json::field("noteId", &NoteTiming::note_id),
                      json::field("offsetSeconds", &NoteTiming::offset_seconds));
}

constexpr auto json_record(json::Tag<NoteAttack>) {
  return json::record("NoteAttack", json::field("noteId", &NoteAttack::note_id),
                      json::field("amount", &NoteAttack::amount),
                      json::field("shiftCents", &NoteAttack::shift_cents),
                      json::field("durationMs", &NoteAttack::duration_ms));
}

// A missing limitCents differs from 0: none leaves the vibrato unlimited, while 0 is a limit of
// zero cents.
constexpr auto json_record(json::Tag<NoteVibrato>) {
  return json::record("NoteVibrato", json::field("noteId", &NoteVibrato::note_id),
                      json::field("reduction", &NoteVibrato::reduction),
                      json::field("limitCents", &NoteVibrato::limit_cents));
}

constexpr auto json_record(json::Tag<NoteSplit>) {
  return json::record("NoteSplit", json::field("noteId", &NoteSplit::note_id),
                      json::field("atSeconds", &NoteSplit::at_seconds));
}

// The pair is one value under one key, so the array form nests: [["n-3", "n-4"]].
constexpr auto json_record(json::Tag<NoteMerge>) {
  return json::record("NoteMerge", json::field("noteIds", &NoteMerge::note_ids));
}

}  // namespace pelmora

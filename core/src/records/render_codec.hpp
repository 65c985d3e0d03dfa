/*
 * Turns render results and harmony requests to and from JSON by listing each record's keys with
 * the members they fill. Records nest: CorrectedAudio brings in its stats and timing moves,
 * HarmonyRequest its settings and chords, so a change to an inner record also changes the outer
 * text. Presence governs reading when a key is absent and Write governs leaving a key out; a field
 * that may be left out is given both.
 */
#pragma once
// JSON forms of the render and harmony records. A HarmonyRequest's value is the harmony
// render cache's key, so all nine of its keys are always written.

#include "json/record.hpp"
#include "records/audio_codec.hpp"
#include "records/render.hpp"
#include "records/tuning_codec.hpp"

namespace pelmora {

// The shift is not a field; a reader takes targetSeconds minus sourceSeconds, so 2.0 and 2.25 mean
// a quarter second later.
constexpr auto json_record(json::Tag<TimingMove>) {
  return json::record("TimingMove",
                      json::field("sourceStartSeconds", &TimingMove::source_start_seconds),
                      json::field("sourceEndSeconds", &TimingMove::source_end_seconds),
                      json::field("sourceSeconds", &TimingMove::source_seconds),
                      json::field("targetSeconds", &TimingMove::target_seconds));
}

constexpr auto json_record(json::Tag<ProcessingStats>) {
  return json::record("ProcessingStats", json::field("sections", &ProcessingStats::sections),
                      json::field("reusedSections", &ProcessingStats::reused_sections),
                      json::field("processedSeconds", &ProcessingStats::processed_seconds));
}

constexpr auto json_record(json::Tag<CorrectedAudio>) {
  using json::Presence;
  using json::Write;
  using C = CorrectedAudio;
  // With both optionals none, eight of the ten keys are written. Reading that text gives none
  // again, and for the envelope none stands for version 1, so a render without the key must not be
  // taken as a newer version.
  return json::record(
      "CorrectedAudio",
      json::field("processing", &C::processing, Presence::Defaulted, Write::OmitWhenNone),
      json::field("noteGainEnvelopeVersion", &C::note_gain_envelope_version, Presence::Defaulted,
                  Write::OmitWhenNone),
      json::field("pitchFrames", &C::pitch_frames), json::field("timingMoves", &C::timing_moves),
      json::field("correctedNotes", &C::corrected_notes),
      json::field("peakGainDb", &C::peak_gain_db), json::field("warnings", &C::warnings),
      json::field("renderId", &C::render_id), json::field("assetId", &C::asset_id),
      json::field("durationSeconds", &C::duration_seconds));
}

// Tones are absolute pitch classes, not steps above the root: G major is root 7 with tones 7, 11
// and 2.
constexpr auto json_record(json::Tag<ChordSpan>) {
  return json::record("ChordSpan", json::field("start", &ChordSpan::start),
                      json::field("end", &ChordSpan::end), json::field("root", &ChordSpan::root),
                      json::field("tones", &ChordSpan::tones));
}

constexpr auto json_record(json::Tag<NoteSemitones>) {
  return json::record("NoteSemitones", json::field("noteId", &NoteSemitones::note_id),
                      json::field("semitones", &NoteSemitones::semitones));
}

constexpr auto json_record(json::Tag<HarmonyRequest>) {
  using json::Presence;
  using H = HarmonyRequest;
  // The five defaulted fields accept a shorter request, and since they are written out again, a
  // request without holdNotes and one with an empty list give the same cache key. List order is
  // part of that key. A renamed or added field changes it for every request, so entries stored
  // earlier stop matching.
  return json::record("HarmonyRequest", json::field("analysisId", &H::analysis_id),
                      json::field("settings", &H::settings), json::field("key", &H::key),
                      json::field("steps", &H::steps),
                      json::field("noteSemitones", &H::note_semitones, Presence::Defaulted),
                      json::field("chords", &H::chords, Presence::Defaulted),
                      json::field("followChords", &H::follow_chords, Presence::Defaulted),
                      json::field("chordNotes", &H::chord_notes, Presence::Defaulted),
                      json::field("holdNotes", &H::hold_notes, Presence::Defaulted));
}

// Read only: unlike HarmonyRequest, chords and chordNotes must be given.
constexpr auto json_record(json::Tag<ImportedHarmonyRequest>) {
  using I = ImportedHarmonyRequest;
  return json::record("ImportedHarmonyRequest", json::field("analysisId", &I::analysis_id),
                      json::field("settings", &I::settings),
                      json::field("voiceKey", &I::voice_key), json::field("chords", &I::chords),
                      json::field("chordNotes", &I::chord_notes));
}

constexpr auto json_record(json::Tag<HarmonyRenderStats>) {
  using S = HarmonyRenderStats;
  return json::record("HarmonyRenderStats", json::field("sections", &S::sections),
                      json::field("reusedSections", &S::reused_sections),
                      json::field("processedSeconds", &S::processed_seconds),
                      json::field("sourceKey", &S::source_key), json::field("cacheHit", &S::cache_hit));
}

constexpr auto json_record(json::Tag<HarmonyCacheEntry>) {
  using E = HarmonyCacheEntry;
  // None of the three is defaulted, so an entry.json without its checksum fails to read rather
  // than passing with an empty one.
  return json::record("HarmonyCacheEntry", json::field("key", &E::key), json::field("checksum", &E::checksum),
                      json::field("sections", &E::sections));
}

}  // namespace pelmora

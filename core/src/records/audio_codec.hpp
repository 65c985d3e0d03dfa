/*
 * Maps the audio and analysis records to JSON through constexpr overloads, told apart only by the
 * record or enum type in their Tag argument. Enums give a list of names, and records pair each
 * JSON key with a pointer to the member that holds its value. The descriptions nest: an analysis
 * holds frames, notes and key candidates, and a candidate holds a key made of two enums. Keys are
 * spelled out apart from the C++ members, so renaming a member leaves the JSON unchanged, while
 * editing a string changes the format.
 */
#pragma once
// JSON forms of the audio and analysis records. No field here is ever left out when
// written: an unvoiced frame carries "frequencyHz": null, never a missing key.

#include "json/record.hpp"
#include "records/audio.hpp"

namespace pelmora {

constexpr auto json_enum(json::Tag<AudioFormat>) { return json::enum_names<AudioFormat>("wav"); }

// Sharps only, upper case: the flat spelling and lower case are not pitch classes.
constexpr auto json_enum(json::Tag<PitchClass>) {
  // No enumerator is written beside its name, so the order must follow PitchClass from C upward:
  // FSharp has the value 6 and takes the seventh name, "F#".
  return json::enum_names<PitchClass>("C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#",
                                      "B");
}

// Same order as the Scale enumerators; swapping two names would still compile but exchange their
// meanings.
constexpr auto json_enum(json::Tag<Scale>) {
  return json::enum_names<Scale>("major", "minor", "chromatic");
}

constexpr auto json_record(json::Tag<MusicalKey>) {
  return json::record("MusicalKey", json::field("tonic", &MusicalKey::tonic),
                      json::field("scale", &MusicalKey::scale));
}

constexpr auto json_record(json::Tag<AudioMetadata>) {
  return json::record("AudioMetadata", json::field("assetId", &AudioMetadata::asset_id),
                      json::field("fileName", &AudioMetadata::file_name),
                      json::field("format", &AudioMetadata::format),
                      json::field("durationSeconds", &AudioMetadata::duration_seconds),
                      json::field("sampleRateHz", &AudioMetadata::sample_rate_hz),
                      json::field("channels", &AudioMetadata::channels),
                      json::field("bitDepth", &AudioMetadata::bit_depth));
}

constexpr auto json_record(json::Tag<PitchFrame>) {
  return json::record("PitchFrame", json::field("timeSeconds", &PitchFrame::time_seconds),
                      json::field("frequencyHz", &PitchFrame::frequency_hz),
                      json::field("confidence", &PitchFrame::confidence));
}

// The suggested pitch is optional, so a note without one carries "suggestedMidi": null.
constexpr auto json_record(json::Tag<SungNote>) {
  return json::record("SungNote", json::field("id", &SungNote::id),
                      json::field("startSeconds", &SungNote::start_seconds),
                      json::field("endSeconds", &SungNote::end_seconds),
                      json::field("measuredMidi", &SungNote::measured_midi),
                      json::field("suggestedMidi", &SungNote::suggested_midi),
                      json::field("confidence", &SungNote::confidence));
}

constexpr auto json_record(json::Tag<KeyCandidate>) {
  return json::record("KeyCandidate", json::field("key", &KeyCandidate::key),
                      json::field("confidence", &KeyCandidate::confidence));
}

// The three record lists rely on the element descriptions above, so a field added to PitchFrame,
// SungNote or KeyCandidate is listed there, not here.
constexpr auto json_record(json::Tag<PitchAnalysis>) {
  return json::record("PitchAnalysis", json::field("analysisId", &PitchAnalysis::analysis_id),
                      json::field("assetId", &PitchAnalysis::asset_id),
                      json::field("frames", &PitchAnalysis::frames),
                      json::field("notes", &PitchAnalysis::notes),
                      json::field("keyCandidates", &PitchAnalysis::key_candidates),
                      json::field("warnings", &PitchAnalysis::warnings));
}

}  // namespace pelmora

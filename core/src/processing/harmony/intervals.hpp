#pragma once
// The interval a harmony note sits from its lead note, in whole semitones: diatonic steps in
// the song's key, moved onto the chord's triad over the I, IV and V chords when the voice
// follows the chords, or onto any chord tone for a note set to the chord. Every remainder is
// Euclidean and every division floors, so notes below C-1 follow the same rules.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "records/audio.hpp"
#include "records/error.hpp"
#include "records/render.hpp"

namespace pelmora::harmony {

inline constexpr std::int32_t MAX_STEPS = 14;         // two octaves of scale steps
inline constexpr double PASSING_SECONDS = 0.25;       // shorter notes are passing notes
inline constexpr std::size_t MAX_CHORDS = 4000;
inline constexpr std::size_t MAX_CHORD_TONES = 8;
inline constexpr std::size_t MAX_NOTE_IDS = 100'000;
inline constexpr std::size_t MAX_NOTE_ID_BYTES = 200;

// The harmony module's refusal: invalid_input under "render_harmony".
AppError invalid(std::string_view message);

std::int32_t diatonic_offset(std::int32_t lead, const std::optional<MusicalKey>& key, std::int32_t steps);

// The chord sounding over most of start…end (the later one on equal overlaps), or none.
const ChordSpan* chord_at(std::span<const ChordSpan> chords, double start, double end);

std::int32_t chord_offset(std::int32_t lead, double seconds, const ChordSpan* chord,
                          const std::optional<MusicalKey>& key, std::int32_t steps,
                          std::optional<std::int32_t> previous);

std::int32_t forced_chord_offset(std::int32_t lead, const ChordSpan* chord, const std::optional<MusicalKey>& key,
                                 std::int32_t steps, std::optional<std::int32_t> previous);

std::int32_t chord_tone_offset(std::int32_t lead, std::int32_t interval, const ChordSpan& chord,
                               std::optional<std::int32_t> previous);

// Bounds of the chord list and of the ids of the notes set to the chord; the chords first.
AppResult<void> validate_chords(std::span<const ChordSpan> chords, std::span<const std::string> chord_notes);

// Bounds every list of note ids of a harmony request shares.
bool note_ids_valid(std::span<const std::string> ids);

}  // namespace pelmora::harmony

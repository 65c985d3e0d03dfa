/*
 * Holds the operation names and fixed messages that the harmony checks put into their errors.
 */
#pragma once
// The sentences a harmony refusal shows the user, word for word.

#include <string_view>

namespace pelmora::harmony {

// Used by invalid, so refusals inside render_imported carry this name too.
inline constexpr std::string_view OPERATION = "render_harmony";
// Used for refusals while the framed body is read.
inline constexpr std::string_view IMPORTED_OPERATION = "render_imported_harmony";

inline constexpr std::string_view CHORDS_INVALID = "The song's chords are not valid.";
inline constexpr std::string_view CHORD_NOTES_INVALID = "The notes set to the chord are not valid.";
inline constexpr std::string_view HOLD_NOTES_INVALID = "The notes set to keep the note before are not valid.";
// Answers a picked interval of 0 or one beyond 24 semitones either way.
inline constexpr std::string_view NOTE_INTERVAL_INVALID =
    "A harmony note must be within two octaves of the lead, and not on it.";
inline constexpr std::string_view WRONG_ANALYSIS = "The analysis does not belong to the loaded recording.";
inline constexpr std::string_view BODY_INCOMPLETE = "The harmony request is incomplete.";
// Covers both JSON that can't be read and a voice key of unacceptable length.
inline constexpr std::string_view IMPORTED_REQUEST_INVALID = "The harmony request is not valid.";
inline constexpr std::string_view STEPS_INVALID = "Choose a harmony interval up to two octaves away.";

}  // namespace pelmora::harmony

#pragma once
// The sentences a correction render tells the user: what the correction covers, openings it
// could not settle, the counts of the edits it applied, and when it left the voice unchanged or
// turned it down. The render decides which apply; numbers are written locale-free.

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmora::tuning::messages {

inline constexpr std::string_view WRONG_ANALYSIS = "The analysis does not belong to the loaded recording.";

// What a strong or a gentle correction covers, then what every correction shares.
std::string coverage(bool strong);

// An opening edit on the note starting at start_seconds, which has no settled pitch.
std::string opening_unsettled(double start_seconds);
std::string opening_used_target(double start_seconds);

std::string nothing_changed();
std::string phrase_starts_moved(std::size_t moves);
std::string splits_and_merges(std::size_t splits, std::size_t merges);
std::string lengths_changed(std::size_t edits);
std::string timing_edited(std::size_t edits);
std::string gain_edited(std::size_t edits);
std::string turned_down();

}  // namespace pelmora::tuning::messages

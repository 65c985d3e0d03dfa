/*
 * Turns flags, counts and times into finished English sentences for the user. Each function works
 * from its arguments and the fixed texts alone, so there is no shared state and the calls can come
 * in any order. Sentences led by a single count go through one small helper; the coverage text
 * joins one of two openings to a common ending.
 */
#include "processing/tuning/messages.hpp"

#include "processing/common/number_text.hpp"

namespace pelmora::tuning::messages {

namespace {

// The 100% wording matches apply_note_pull: at an amount of 1 the pulled shift fully replaces the
// earlier one, and retained_vibrato decides how much swing stays. Change text and behaviour
// together.
constexpr std::string_view STRONG_COVERAGE =
    "Strong correction includes short notes and slides. At 100%, the whole voiced note follows its "
    "scale target while detected vibrato follows the vibrato controls.";
constexpr std::string_view GENTLE_COVERAGE =
    "Gentle correction targets sustained note bodies and protects rises and falls.";
// Adjacent literals are joined with nothing between them, so each piece carries its own trailing
// space.
constexpr std::string_view COMMON_TEXT =
    "Manual note decisions and opening edits take priority. Pitch changes use a continuous audio "
    "path; notes marked unchanged receive no pitch shift. Optional rhythm correction moves whole "
    "phrases inside pauses. Duration and channel count are retained.";

// A count, then the sentence about it.
std::string counted(std::size_t count, std::string_view rest) {
  // The rest must begin with a space: 3 and " note lengths changed" give "3 note lengths changed".
  return number_text::whole(count) + std::string(rest);
}

}  // namespace

std::string coverage(bool strong) {
  return std::string(strong ? STRONG_COVERAGE : GENTLE_COVERAGE) + " " + std::string(COMMON_TEXT);
}

// The case where apply_openings has neither a settled body nor a manual target: it drops the pull
// and applies just the shift in cents.
std::string opening_unsettled(double start_seconds) {
  return "Opening at " + number_text::fixed(start_seconds, 2) +
         " s has no settled pitch or chosen target, so its settling was left "
         "unchanged. Any manual opening shift still applies. Choose a target to "
         "settle this opening.";
}

// The case where the manual target stands in for the missing body, so the pull still runs.
std::string opening_used_target(double start_seconds) {
  return "Opening at " + number_text::fixed(start_seconds, 2) +
         " s has no settled pitch; its opening correction used your chosen target.";
}

std::string nothing_changed() {
  return "No eligible notes changed at these settings. This render contains the original performance "
         "converted to 24-bit WAV.";
}

// The 80 ms is literal text and does not follow any setting, so a changed limit has to be edited
// here too.
std::string phrase_starts_moved(std::size_t moves) {
  return counted(moves,
                 " phrase starts moved toward the beat grid. Internal phrasing is unchanged; "
                 "movement is limited to 80 ms at full strength and available pauses. Phrases "
                 "without a quiet edit point retain their timing to protect breaths and releases. "
                 "The corrected pitch curve includes these timing moves.");
}

// Two counts sit inside one sentence, which the single leading count of counted() cannot express.
std::string splits_and_merges(std::size_t splits, std::size_t merges) {
  return number_text::whole(splits) + " note splits and " + number_text::whole(merges) +
         " merges shaped the note list before correction. Each part is measured and "
         "corrected from its own frames; the original audio is unchanged.";
}

std::string lengths_changed(std::size_t edits) {
  return counted(edits,
                 " note lengths changed with pitch-preserving time stretch. Check consonants "
                 "and joins by ear.");
}

std::string timing_edited(std::size_t edits) {
  return counted(edits,
                 " explicit note timing edits applied. Unresized notes keep their exact samples; "
                 "transitions and releases move with their notes, and time around them is filled "
                 "from the recording. Check syllable boundaries by ear before export.");
}

std::string gain_edited(std::size_t edits) {
  return counted(edits,
                 " individual note volume edits applied before mix effects. Original audio is "
                 "unchanged.");
}

std::string turned_down() {
  return "The whole render was turned down slightly to avoid clipping. Match listening levels when "
         "comparing.";
}

}  // namespace pelmora::tuning::messages

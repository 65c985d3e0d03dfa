#include "processing/note_gain.hpp"

#include <cmath>
#include <set>
#include <string_view>

namespace pelmora::note_gain {

AppResult<void> validate(std::span<const SungNote> notes, std::span<const NoteGain> gains) {
  std::set<std::string_view> known;
  for (const SungNote& note : notes) known.insert(note.id);
  std::set<std::string_view> seen;
  for (const NoteGain& gain : gains) {
    if (!std::isfinite(gain.gain_db) || gain.gain_db < -12.0 || gain.gain_db > 12.0 ||
        !known.contains(gain.note_id) ||
        !seen.insert(gain.note_id).second) {
      return AppError::make(ErrorCode::InvalidInput, "tune_audio",
                            "Invalid, duplicate or stale note volume edit.");
    }
  }
  return {};
}

}  // namespace pelmora::note_gain

#pragma once
// The additional singers: up to fifteen vocal tracks beside the lead, each an audio state of
// its own in the main state's track map, reached by every other command through its ids.

#include "commands.hpp"
#include "records/session.hpp"
#include "state.hpp"

namespace pelmora::vocal_tracks {

inline constexpr std::size_t MAX_VOCAL_TRACKS = 15;

// Checks the id and takes the busy flag for an import, where the call arrives: a cancel sent
// while the import still waits for a worker then reaches it.
AppResult<BusyGuard> admit_vocal_track(const ImportVocalRequest& request, const AudioState& state);

// Imports the WAV as a new track under the id. The map is locked only to check and to insert,
// never while the file is read; the busy flag is held throughout.
AppResult<AudioMetadata> import_vocal_track(const ImportVocalRequest& request,
                                            const AudioState& state, BusyGuard busy,
                                            const commands::Hooks& hooks = {});

// Removes the track with the id, if there is one. Stops nothing that still works on it.
AppResult<void> remove_vocal_track(const VocalIdRequest& request, const AudioState& state);

}  // namespace pelmora::vocal_tracks

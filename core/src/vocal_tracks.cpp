/*
 * Adds and removes extra singers in the shared track map. An import takes two calls:
 * admit_vocal_track checks the id and returns the busy guard, which import_vocal_track then holds
 * until it returns. Removal takes the same flag, so it is refused while an import runs.
 */
#include "vocal_tracks.hpp"

#include <memory>
#include <utility>

#include "file_read.hpp"
#include "sessions/container.hpp"

namespace pelmora::vocal_tracks {
namespace {

AppError track_error(std::string_view message) {
  return AppError::make(ErrorCode::InvalidInput, "vocal_tracks", message);
}

AppError invalid_id() { return track_error("Choose a valid vocal track id."); }

}  // namespace

AppResult<BusyGuard> admit_vocal_track(const ImportVocalRequest& request, const AudioState& state) {
  if (!sessions::valid_vocal_id(request.id)) return invalid_id();
  return begin_operation(state);
}

AppResult<AudioMetadata> import_vocal_track(const ImportVocalRequest& request,
                                            const AudioState& state, [[maybe_unused]] BusyGuard busy,
                                            const commands::Hooks& hooks) {
  if (hooks.gated) hooks.gated("import_vocal_track");
  {
    PELMORA_TRY(auto tracks, state.vocal_tracks_map->lock("vocal_tracks"));
    // Checked before the file is read, so a refused import costs no decoding. The busy flag keeps
    // the answer true until the insert below. Fifteen tracks here and the lead make the message's
    // sixteen.
    if (tracks->contains(request.id) || tracks->size() >= MAX_VOCAL_TRACKS) {
      return track_error(
          "This vocal track already exists or the sixteen-singer limit has been reached.");
    }
  }
  PELMORA_TRY(AudioAsset asset, import::run(ImportRequest{request.source_path}, *state.cancelled));
  // Last point at which a cancel leaves the map unchanged.
  PELMORA_TRY_VOID(check_cancel(*state.cancelled));
  // Copied before the asset is moved into the track.
  AudioMetadata metadata = asset.metadata;
  AudioState track =
      new_track_state(state, std::make_shared<const AudioAsset>(std::move(asset)), nullptr, nullptr);
  PELMORA_TRY(auto tracks, state.vocal_tracks_map->lock("vocal_tracks"));
  tracks->emplace(request.id, std::move(track));
  return metadata;
}

AppResult<void> remove_vocal_track(const VocalIdRequest& request, const AudioState& state) {
  if (!sessions::valid_vocal_id(request.id)) return invalid_id();
  PELMORA_TRY(BusyGuard busy, begin_operation(state));
  // Must be declared before the lock: locals are destroyed in reverse order.
  VocalTracks::node_type removed;  // its audio is freed after the unlock, not under the lock
  PELMORA_TRY(auto tracks, state.vocal_tracks_map->lock("vocal_tracks"));
  removed = tracks->extract(request.id);
  return {};
}

}  // namespace pelmora::vocal_tracks

/*
 * Builds the shared audio state and finds loaded objects by identifier. The state's fields are
 * shared pointers, so a copied state refers to the same slots and flags as its source. A lookup
 * tries the given state first and then its vocal tracks, and yields the state that holds the
 * object; the typed lookups then lock that state's slot and compare the identifier again. Starting
 * an operation goes through one busy flag, which tracks share with the main state.
 */
#include "state.hpp"

#include "processing/tuning/prepared_analysis.hpp"

namespace pelmora {

namespace {

template <class T>
std::shared_ptr<Guarded<T>> guarded() {
  return std::make_shared<Guarded<T>>();
}

std::shared_ptr<std::atomic<bool>> flag() { return std::make_shared<std::atomic<bool>>(false); }

// Each kind of identified object: its slot, the operation its lock failures name, and
// where the object keeps its identifier.
const std::string& id_of(const AudioAsset& asset) { return asset.metadata.asset_id; }
const std::string& id_of(const PitchAnalysis& analysis) { return analysis.analysis_id; }
const std::string& id_of(const AudioRender& render) { return render.result.render_id; }

// Render is handled after the switch, so there is a result on each path and the compiler can still
// warn about a kind without a case.
std::string_view operation_of(IdKind kind) {
  switch (kind) {
    case IdKind::Asset:
      return "audio";
    case IdKind::Analysis:
      return "analysis";
    case IdKind::Render:
      break;
  }
  return "render";
}

// The slots differ in type, so visit must be generic, yet it must return the same type for each of
// them, since only one return type can be deduced.
template <class Visit>
decltype(auto) with_slot(const AudioState& state, IdKind kind, Visit&& visit) {
  switch (kind) {
    case IdKind::Asset:
      return visit(*state.asset_slot);
    case IdKind::Analysis:
      return visit(*state.analysis_slot);
    case IdKind::Render:
      break;
  }
  return visit(*state.render_slot);
}

// kind steers the search and the member pointer picks the slot to read, so both must mean the same
// slot, as in the three callers below. The result shares ownership and stays valid after the slot
// is replaced.
template <class T>
AppResult<std::shared_ptr<const T>> object_by_id(
    const AudioState& state, IdKind kind,
    std::shared_ptr<Guarded<std::shared_ptr<const T>>> AudioState::*slot, std::string_view id) {
  const std::string_view operation = operation_of(kind);
  PELMORA_TRY(AudioState found, state_holding(state, kind, id));
  // The search gave up its lock when it returned, so the slot is locked anew.
  PELMORA_TRY(auto held, (found.*slot)->lock(operation));
  // The slot may have been cleared or replaced since the search: never answer another object.
  if (*held == nullptr || id_of(**held) != id) return AppError::internal(operation);
  return *held;
}

}  // namespace

// Allocates new slots and flags on each call, so two fresh states share nothing; pointer slots
// start null and the busy and exit flags false.
AudioState AudioState::fresh() {
  return AudioState{
      .vocal_tracks_map = guarded<VocalTracks>(),
      .prepared_slot = guarded<std::shared_ptr<const PreparedAnalysis>>(),
      .preview_controls = guarded<std::shared_ptr<ControlCache>>(),
      .asset_slot = guarded<std::shared_ptr<const AudioAsset>>(),
      .moves_cache = guarded<std::optional<std::pair<std::string, std::vector<TimingMove>>>>(),
      .analysis_slot = guarded<std::shared_ptr<const PitchAnalysis>>(),
      .render_slot = guarded<std::shared_ptr<const AudioRender>>(),
      .harmony_lock = guarded<std::monostate>(),
      .harmony_caches = guarded<std::map<std::string, std::shared_ptr<NativeCache>>>(),
      .pending_session = guarded<std::shared_ptr<PendingSession>>(),
      .harmony_files = guarded<std::map<std::string, SharedBytes>>(),
      .staged_backing = guarded<std::optional<std::pair<std::string, SharedBytes>>>(),
      .voice_analyses = guarded<std::map<std::string, std::shared_ptr<const PitchAnalysis>>>(),
      .exit_approved = flag(),
      .cancelled = std::make_shared<CancelFlag>(),
      .busy = flag(),
  };
}

// The track gets slots of its own but main's cancel and busy flags. Cancelling main therefore
// reaches work on the track, and an operation on either one refuses a new one on the other.
AudioState new_track_state(const AudioState& main, std::shared_ptr<const AudioAsset> asset,
                           std::shared_ptr<const PitchAnalysis> analysis,
                           std::shared_ptr<const AudioRender> render) {
  AudioState track = AudioState::fresh();
  track.asset_slot = std::make_shared<Guarded<std::shared_ptr<const AudioAsset>>>(std::move(asset));
  track.analysis_slot =
      std::make_shared<Guarded<std::shared_ptr<const PitchAnalysis>>>(std::move(analysis));
  track.render_slot =
      std::make_shared<Guarded<std::shared_ptr<const AudioRender>>>(std::move(render));
  track.cancelled = main.cancelled;
  track.busy = main.busy;
  return track;
}

AppResult<BusyGuard> begin_operation(const AudioState& state) {
  bool expected = false;
  // Test and set are one atomic step, so of two simultaneous callers one goes on and the other
  // gets the busy error.
  if (!state.busy->compare_exchange_strong(expected, true)) return AppError::busy();
  // Cleared only after busy is taken: a cancel aimed at the refused caller's predecessor
  // must not be lost, and a stale cancel must not stop the new operation.
  state.cancelled->store(false);
  return BusyGuard(state.busy);
}

AppResult<bool> holds_id(const AudioState& state, IdKind kind, std::string_view id) {
  return with_slot(state, kind, [kind, id](auto& slot) -> AppResult<bool> {
    // A failed lock is passed on as an error, not as "not held", so a search does not skip a slot
    // it could not read. The null test comes first because an empty slot has no identifier.
    PELMORA_TRY(auto held, slot.lock(operation_of(kind)));
    return *held != nullptr && id_of(**held) == id;
  });
}

AppResult<AudioState> state_holding(const AudioState& state, IdKind kind, std::string_view id) {
  PELMORA_TRY(bool here, holds_id(state, kind, id));
  // The given state wins over its tracks when both hold the identifier.
  if (here) return state;
  // The map stays locked while the tracks' slots are locked in turn, so no track comes or goes
  // during the search. Code that needs both locks must take the map's first, or the two could
  // block each other.
  PELMORA_TRY(auto tracks, state.vocal_tracks_map->lock("vocal_tracks"));
  // Only the slots of each track are examined, not a track's own map, so the search goes one level
  // deep.
  for (const auto& [track_id, track] : *tracks) {
    PELMORA_TRY(bool held, holds_id(track, kind, id));
    if (held) return track;
  }
  return AppError::not_loaded();
}

AppResult<std::shared_ptr<const AudioAsset>> asset_by_id(const AudioState& state,
                                                         std::string_view id) {
  return object_by_id(state, IdKind::Asset, &AudioState::asset_slot, id);
}

AppResult<std::shared_ptr<const PitchAnalysis>> analysis_by_id(const AudioState& state,
                                                               std::string_view id) {
  return object_by_id(state, IdKind::Analysis, &AudioState::analysis_slot, id);
}

AppResult<std::shared_ptr<const AudioRender>> render_by_id(const AudioState& state,
                                                           std::string_view id) {
  return object_by_id(state, IdKind::Render, &AudioState::render_slot, id);
}

AppResult<std::shared_ptr<const PreparedAnalysis>> prepared_analysis(const AudioState& state,
                                                                     const PitchAnalysis& analysis) {
  // The lock is held throughout the preparation, so a second caller waits and then starts from the
  // result just stored. The previous result is passed in, and what comes back replaces it.
  PELMORA_TRY(auto slot, state.prepared_slot->lock("prepare_audio"));
  *slot = tuning::prepare_analysis(analysis, *slot);
  return *slot;
}

}  // namespace pelmora

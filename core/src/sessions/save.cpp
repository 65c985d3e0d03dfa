/*
 * Collects what a save request names as shared handles, builds the manifest from their records,
 * and hands the writer spans over the same buffers. The backing, the harmony files and the vocals
 * are looked up in that order, and the first failure ends the save before the writer is called.
 * Each store's lock is released when its lookup returns. The gathered handles stay in
 * save_session_job's frame until the writer returns, so a store may replace its entry meanwhile
 * without affecting the bytes being written.
 */
#include "sessions/save.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "sessions/stores.hpp"

namespace pelmora::sessions {
namespace {

// Shared handles keep every buffer alive until the writer is done; the writer reads them
// through spans.
struct Gathered {
  // Null when the request names no backing.
  SharedBytes backing;
  // One handle per requested id, in request order; the manifest lists the ids in the same order.
  std::vector<SharedBytes> harmony_files;
  // Index i means the same vocal here, in vocal_renders and in vocals, so the three must grow
  // together; a vocal without a render has a null entry in vocal_renders.
  std::vector<std::shared_ptr<const AudioAsset>> vocal_assets;
  std::vector<std::shared_ptr<const AudioRender>> vocal_renders;
  std::vector<VocalManifest> vocals;
};

// The store holds one backing at a time, so an id given out before the latest staging is refused.
// The id may also be a session ticket, which prepared_backing stages the same way.
AppResult<SharedBytes> staged_backing(const std::optional<std::string>& backing_id,
                                      const AudioState& state) {
  if (!backing_id) return SharedBytes();
  PELMORA_TRY(auto staged, lock_store(*state.staged_backing));
  if (!*staged || (*staged)->first != *backing_id) {
    return session_error("The backing track is no longer available. Import it again, then save.");
  }
  return (*staged)->second;
}

AppResult<void> gather_harmony_files(const std::vector<std::string>& ids, const AudioState& state,
                                     Gathered& out) {
  PELMORA_TRY(auto files, lock_store(*state.harmony_files));
  // A repeated id is gathered twice, which keeps one handle per entry of the manifest's list.
  for (const auto& id : ids) {
    const auto found = files->find(id);
    if (found == files->end()) {
      return session_error("An imported harmony has lost its audio. Import the file again, then save.");
    }
    out.harmony_files.push_back(found->second);
  }
  return {};
}

AppResult<void> gather_vocals(const std::vector<SaveVocalRequest>& entries, const AudioState& state,
                              Gathered& out) {
  if (entries.size() > MAX_SESSION_VOCALS) return session_error("Too many vocal tracks.");
  // The map lock is held only to take each track's handles; the first entry it refuses is
  // answered after the entries before it are gathered, as if each were done in turn.
  std::vector<AudioState> found_tracks;
  std::optional<AppError> refused;
  {
    PELMORA_TRY(auto tracks, lock_store(*state.vocal_tracks_map));
    for (const SaveVocalRequest& entry : entries) {
      if (!valid_vocal_id(entry.id)) {
        refused = AppError::make(ErrorCode::InvalidInput, "vocal_tracks", "Choose a valid vocal track id.");
        break;
      }
      const auto found = tracks->find(entry.id);
      if (found == tracks->end()) {
        refused = session_error("A vocal track is no longer loaded.");
        break;
      }
      found_tracks.push_back(found->second);
    }
  }
  // May cover fewer tracks than entries, but the indexes agree because gathering stopped at the
  // first refusal. If the third of four entries is not loaded, two tracks are checked here, and an
  // error in either is returned instead of the refusal.
  for (std::size_t i = 0; i < found_tracks.size(); ++i) {
    const SaveVocalRequest& entry = entries[i];
    // Started on the track's own state, which holds no tracks: only its own objects match.
    const AudioState& track = found_tracks[i];
    PELMORA_TRY(auto asset, asset_by_id(track, entry.asset_id));
    std::shared_ptr<const PitchAnalysis> analysis;
    if (entry.analysis_id) {
      PELMORA_TRY(analysis, analysis_by_id(track, *entry.analysis_id));
    }
    std::shared_ptr<const AudioRender> render;
    if (entry.render_id) {
      PELMORA_TRY(render, render_by_id(track, *entry.render_id));
    }
    // Copies the records only; the recording and the render's WAV bytes stay behind the handles,
    // which move out below once these fields have been read through them.
    out.vocals.push_back(VocalManifest{
        entry.id, asset->metadata,
        analysis ? std::optional<PitchAnalysis>(*analysis) : std::nullopt,
        render ? std::optional<CorrectedAudio>(render->result) : std::nullopt});
    out.vocal_assets.push_back(std::move(asset));
    out.vocal_renders.push_back(std::move(render));
  }
  if (refused) return std::move(*refused);
  return {};
}

// A null handle becomes an empty span, the container's form for a missing section. The span owns
// nothing and is valid only while the handle lives.
Bytes bytes_of(const SharedBytes& bytes) { return bytes ? Bytes(*bytes) : Bytes(); }

}  // namespace

// Needs a lead recording, since lead.asset is used without a null test; the lead's analysis and
// render may be null.
AppResult<void> save_session_job(SaveRequest request, const LeadHandles& lead,
                                 const AudioState& state, const WriteProbe& probe) {
  Gathered gathered;
  PELMORA_TRY(gathered.backing, staged_backing(request.backing_id, state));
  PELMORA_TRY_VOID(gather_harmony_files(request.harmony_files, state, gathered));
  PELMORA_TRY_VOID(gather_vocals(request.vocals, state, gathered));

  // The harmony ids move out of the request only now, after their lookup; request.path is still
  // needed for the write.
  Manifest manifest{
      .version = SESSION_VERSION,
      .audio = lead.asset->metadata,
      .analysis = lead.analysis ? std::optional<PitchAnalysis>(*lead.analysis) : std::nullopt,
      .render = lead.render ? std::optional<CorrectedAudio>(lead.render->result) : std::nullopt,
      .ui = std::move(request.ui),
      .harmony_files = std::move(request.harmony_files),
      .vocals = std::move(gathered.vocals),
  };
  std::vector<Bytes> harmony;
  harmony.reserve(gathered.harmony_files.size());
  for (const auto& file : gathered.harmony_files) harmony.push_back(bytes_of(file));
  std::vector<VocalAudio> vocals;
  vocals.reserve(gathered.vocal_assets.size());
  // Recording and render go in as a pair, in manifest order. With two harmony files, the first
  // vocal's pair becomes sections 6 and 7, where opening looks for it.
  for (std::size_t i = 0; i < gathered.vocal_assets.size(); ++i) {
    const auto& render = gathered.vocal_renders[i];
    vocals.push_back(VocalAudio{gathered.vocal_assets[i]->bytes,
                                render ? Bytes(render->wav) : Bytes()});
  }
  return write_session_file(request.path, manifest, lead.asset->bytes,
                            lead.render ? Bytes(lead.render->wav) : Bytes(),
                            bytes_of(gathered.backing), harmony, vocals, probe);
}

}  // namespace pelmora::sessions

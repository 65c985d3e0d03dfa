#include "sessions/open.hpp"

#include <cmath>
#include <map>
#include <new>
#include <utility>

#include "json/record.hpp"
#include "json/writer.hpp"
#include "processing/import.hpp"
#include "records/ids.hpp"
#include "records/session_codec.hpp"
#include "sessions/container.hpp"
#include "sessions/stores.hpp"

namespace pelmora::sessions {
namespace {

constexpr std::string_view REOPEN = "Reopen the session.";

std::shared_ptr<const PitchAnalysis> shared_analysis(std::optional<PitchAnalysis>& analysis) {
  if (!analysis) return nullptr;
  return std::make_shared<const PitchAnalysis>(std::move(*analysis));
}

AppResult<std::vector<std::uint8_t>> prepare(std::string_view path, const AudioState& state) {
  PELMORA_TRY(SessionContents contents, read_session_file(path));
  Manifest& manifest = contents.manifest;
  auto& sections = contents.sections;
  auto pending = std::make_shared<PendingSession>();

  PELMORA_TRY(RestoredAudio lead, restore_vocal(manifest.audio, manifest.analysis, manifest.render,
                                                std::move(sections[1]), std::move(sections[2])));
  const std::size_t harmony = manifest.harmony_files.size();
  std::vector<RestoredAudio> vocals;
  vocals.reserve(manifest.vocals.size());
  for (std::size_t i = 0; i < manifest.vocals.size(); ++i) {
    VocalManifest& vocal = manifest.vocals[i];
    PELMORA_TRY(RestoredAudio restored,
                restore_vocal(vocal.audio, vocal.analysis, vocal.render,
                              std::move(sections[4 + harmony + 2 * i]),
                              std::move(sections[5 + harmony + 2 * i])));
    vocals.push_back(std::move(restored));
  }

  // The answer carries the new identifiers; it is written before the analyses move out.
  std::string answer;
  json::Writer writer(answer);
  writer.begin_object();
  writer.key("ticket");
  pending->ticket = next_id("session");
  writer.string(pending->ticket);
  writer.key("manifest");
  json::write(writer, manifest);
  writer.end_object();

  // Everything activation installs is built here, off the main thread.
  pending->lead_asset = std::move(lead.asset);
  pending->lead_render = std::move(lead.render);
  pending->lead_analysis = shared_analysis(manifest.analysis);
  for (std::size_t i = 0; i < vocals.size(); ++i) {
    VocalManifest& vocal = manifest.vocals[i];
    pending->tracks.emplace(vocal.id, new_track_state(state, std::move(vocals[i].asset),
                                                      shared_analysis(vocal.analysis),
                                                      std::move(vocals[i].render)));
  }
  for (std::size_t i = 0; i < harmony; ++i) {
    pending->harmony_files.emplace(
        manifest.harmony_files[i],
        std::make_shared<const std::vector<std::uint8_t>>(std::move(sections[4 + i])));
  }
  pending->backing = std::make_shared<const std::vector<std::uint8_t>>(std::move(sections[3]));

  std::shared_ptr<PendingSession> earlier;  // dropped with its audio after the unlock
  {
    PELMORA_TRY(auto slot, lock_store(*state.pending_session));
    earlier = std::exchange(*slot, std::move(pending));
  }
  return std::vector<std::uint8_t>(answer.begin(), answer.end());
}

// What an activation replaces, freed elsewhere.
struct Replaced {
  std::shared_ptr<PendingSession> session;
  VocalTracks tracks;
  std::shared_ptr<const AudioAsset> asset;
  std::shared_ptr<const PitchAnalysis> analysis;
  std::shared_ptr<const AudioRender> render;
  std::map<std::string, SharedBytes> harmony_files;
};

}  // namespace

AppResult<RestoredAudio> restore_vocal(AudioMetadata& audio, std::optional<PitchAnalysis>& analysis,
                                       std::optional<CorrectedAudio>& render,
                                       std::vector<std::uint8_t> recording,
                                       std::vector<std::uint8_t> corrected) {
  const CancelFlag never_cancelled{false};
  PELMORA_TRY(AudioAsset asset, import::decode(std::move(recording), audio.file_name, never_cancelled));
  const AudioMetadata& decoded = asset.metadata;
  // The stored metadata is the import's own, so a recording section that decodes to another
  // shape is not the recording saved (a render in its place, for one).
  if (std::abs(decoded.duration_seconds - audio.duration_seconds) > DURATION_TOLERANCE_SECONDS ||
      decoded.sample_rate_hz != audio.sample_rate_hz || decoded.channels != audio.channels ||
      decoded.bit_depth != audio.bit_depth) {
    return session_error("The saved audio does not match the session.");
  }
  audio = decoded;
  if (analysis) {
    analysis->asset_id = decoded.asset_id;
    analysis->analysis_id = next_id("analysis");
  }
  if (!vocal_data_valid(decoded, analysis, render))
    return session_error("Invalid note data in session.");

  RestoredAudio restored;
  if (!render) {
    if (!corrected.empty()) return session_error("Unexpected corrected audio in session.");
  } else {
    if (!analysis) return session_error("The corrected audio has no matching analysis.");
    // Only its bytes are kept, so it is checked as decode would check it, without the samples.
    PELMORA_TRY(const import::WavLayout heard, import::inspect(corrected));
    if (heard.sample_rate_hz != decoded.sample_rate_hz || heard.channels != decoded.channels ||
        std::abs(heard.duration_seconds - decoded.duration_seconds) > DURATION_TOLERANCE_SECONDS) {
      return session_error("The corrected audio does not match the vocal.");
    }
    render->asset_id = decoded.asset_id;
    render->render_id = next_id("render");
    // Only the file bytes are kept; no render cache, so the next correction reuses nothing.
    restored.render = std::make_shared<const AudioRender>(AudioRender{*render, std::move(corrected), nullptr});
  }
  restored.asset = std::make_shared<const AudioAsset>(std::move(asset));
  return restored;
}

AppResult<std::vector<std::uint8_t>> prepare_session_job(std::string_view path,
                                                         const AudioState& state) {
  try {
    return prepare(path, state);
  } catch (const std::bad_alloc&) {
    return session_io_error();
  }
}

AppResult<SharedBytes> prepared_backing(const AudioState& state, std::string_view ticket) {
  PELMORA_TRY(auto pending, lock_store(*state.pending_session));
  if (*pending == nullptr || (*pending)->ticket != ticket) return session_error(REOPEN);
  {
    PELMORA_TRY(auto staged, lock_store(*state.staged_backing));
    // The pending bytes never change, so the staged backing shares them.
    *staged = std::make_pair((*pending)->ticket, (*pending)->backing);
  }
  return (*pending)->backing;
}

AppResult<void> activate_session(const AudioState& state, std::string_view ticket) {
  PELMORA_TRY(BusyGuard busy, begin_operation(state));
  Replaced replaced;
  {
    PELMORA_TRY(auto pending, lock_store(*state.pending_session));
    if (*pending == nullptr || (*pending)->ticket != ticket) return session_error(REOPEN);
    // Every lock before anything changes, in the one fixed order, so a poisoned lock changes
    // nothing and no reader sees a half-installed session.
    PELMORA_TRY(auto asset_slot, lock_store(*state.asset_slot));
    PELMORA_TRY(auto analysis_slot, lock_store(*state.analysis_slot));
    PELMORA_TRY(auto render_slot, lock_store(*state.render_slot));
    PELMORA_TRY(auto harmony_files, lock_store(*state.harmony_files));
    PELMORA_TRY(auto tracks, lock_store(*state.vocal_tracks_map));

    // Only moves from here on: nothing can fail halfway.
    replaced.session = std::exchange(*pending, nullptr);  // a ticket activates once
    PendingSession& session = *replaced.session;
    replaced.tracks = std::exchange(*tracks, std::move(session.tracks));
    replaced.asset = std::exchange(*asset_slot, std::move(session.lead_asset));
    replaced.analysis = std::exchange(*analysis_slot, std::move(session.lead_analysis));
    replaced.render = std::exchange(*render_slot, std::move(session.lead_render));
    replaced.harmony_files = std::exchange(*harmony_files, std::move(session.harmony_files));
  }
  free_elsewhere(std::move(replaced));
  return {};
}

}  // namespace pelmora::sessions

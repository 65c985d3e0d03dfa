#pragma once
// Opening a session file in three steps, so the page can look at a session before anything
// loaded changes: prepare reads, decodes and tests everything on the job pool and keeps it
// as the one pending session under a ticket; prepared_backing hands out its backing bytes;
// activate installs it whole, on the main thread, in one step.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/session.hpp"
#include "state.hpp"

namespace pelmora {

// A session read, tested and built into the very objects the state holds, so activating it
// only swaps them in.
struct PendingSession {
  std::string ticket;
  SharedBytes backing;
  std::map<std::string, SharedBytes> harmony_files;
  VocalTracks tracks;
  std::shared_ptr<const AudioAsset> lead_asset;
  std::shared_ptr<const PitchAnalysis> lead_analysis;
  std::shared_ptr<const AudioRender> lead_render;
};

}  // namespace pelmora

namespace pelmora::sessions {

struct RestoredAudio {
  std::shared_ptr<const AudioAsset> asset;
  std::shared_ptr<const AudioRender> render;
};

// Decodes and tests one vocal's two sections against its records, which are rewritten in
// place with new asset, analysis and render ids (note ids stay as stored). Cannot be
// cancelled.
AppResult<RestoredAudio> restore_vocal(AudioMetadata& audio, std::optional<PitchAnalysis>& analysis,
                                       std::optional<CorrectedAudio>& render,
                                       std::vector<std::uint8_t> recording,
                                       std::vector<std::uint8_t> corrected);

// With the busy flag held by the caller: reads the file, restores every vocal, replaces the
// pending session and answers the UTF-8 JSON {"ticket": ..., "manifest": ...}. A failure
// before the swap leaves the earlier pending session in place.
AppResult<std::vector<std::uint8_t>> prepare_session_job(std::string_view path,
                                                         const AudioState& state);

// The pending session's backing bytes (maybe none), staged under the ticket as well; the
// answer shares them, never a copy.
AppResult<SharedBytes> prepared_backing(const AudioState& state, std::string_view ticket);

// Installs the pending session of this ticket: all of it or, on any failure, nothing. It
// allocates nothing, and what it replaces is freed on a thread of its own.
AppResult<void> activate_session(const AudioState& state, std::string_view ticket);

}  // namespace pelmora::sessions

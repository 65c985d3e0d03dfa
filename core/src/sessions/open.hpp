#pragma once
// Opening a session file in three steps, so the page can look at a session before anything
// loaded changes: prepare reads, decodes and tests everything on the job pool and keeps it
// as the one pending session under a ticket; prepared_backing hands out its backing bytes;
// activate installs it whole, on the main thread, in one step.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/session.hpp"
#include "state.hpp"

namespace pelmora {

// One additional vocal ready to install.
struct RestoredVocal {
  std::string id;
  std::shared_ptr<const AudioAsset> asset;
  std::shared_ptr<const PitchAnalysis> analysis;
  std::shared_ptr<const AudioRender> render;
};

struct PendingSession {
  Manifest manifest;  // with the new identifiers; the lead's analysis lives here
  std::string ticket;
  SharedBytes backing;
  std::vector<std::pair<std::string, SharedBytes>> harmony_files;
  std::vector<RestoredVocal> vocals;
  std::shared_ptr<const AudioAsset> lead_asset;
  std::shared_ptr<const AudioRender> lead_render;
};

}  // namespace pelmora

namespace pelmora::sessions {

inline constexpr double DURATION_TOLERANCE_SECONDS = 0.001;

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

// The pending session's backing bytes (maybe none), staged under the ticket as well.
AppResult<std::vector<std::uint8_t>> prepared_backing(const AudioState& state,
                                                      std::string_view ticket);

// Installs the pending session of this ticket: all of it or, on any failure, nothing.
AppResult<void> activate_session(const AudioState& state, std::string_view ticket);

}  // namespace pelmora::sessions

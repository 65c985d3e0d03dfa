#pragma once
// Saving the whole work into one session file: the lead with its analysis and render, the
// page's state, the staged backing, the imported harmony files and the additional vocals.
// A save reads the state and changes none of it; no audio is copied and no lock is held
// while the file is written.

#include <memory>

#include "records/session.hpp"
#include "sessions/container.hpp"
#include "state.hpp"

namespace pelmora::sessions {

// What the command found before its job: the lead's shared recording, analysis and render.
struct LeadHandles {
  std::shared_ptr<const AudioAsset> asset;
  std::shared_ptr<const PitchAnalysis> analysis;  // none when the request names none
  std::shared_ptr<const AudioRender> render;      // none when the request names none
};

// The job's part of a save (the busy flag is held by the caller): the backing, the harmony
// files, the additional vocals, the manifest, then the writer.
AppResult<void> save_session_job(SaveRequest request, const LeadHandles& lead,
                                 const AudioState& state, const WriteProbe& probe = {});

}  // namespace pelmora::sessions

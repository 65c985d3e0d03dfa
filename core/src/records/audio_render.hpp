#pragma once
// A finished render inside the core: what the page is told about it, the audio it fetches,
// and the engine's reuse data for the next render of the same vocal. Immutable once made
// and shared through handles; the audio state reads only result.render_id.

#include <cstdint>
#include <memory>
#include <vector>

#include "records/render.hpp"

namespace pelmora {

// The correction renderer's section and region caches, defined by the engine.
struct RenderCaches;

struct AudioRender {
  CorrectedAudio result;
  std::vector<std::uint8_t> wav;  // 24-bit PCM at the recording's rate and channel count
  std::shared_ptr<const RenderCaches> caches;
};

}  // namespace pelmora

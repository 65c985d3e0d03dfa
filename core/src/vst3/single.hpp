#pragma once
// The single-plugin commands: one outside vocal plugin renders a stored render with given
// settings (`vst3_audio`, which keeps its last result) or opens its window on it so the user
// can choose settings (`vst3_edit`). The stored render never changes.

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "guarded.hpp"
#include "records/vst3.hpp"
#include "state.hpp"
#include "vst3/helper.hpp"
#include "vst3/places.hpp"

namespace pelmora::vst3 {

// The bundle the single-plugin commands drive, looked for in the plugin folders.
inline constexpr std::string_view SINGLE_BUNDLE = "Nectar 4.vst3";

struct CachedRender {
  std::string render_id;
  std::string plugin_state;
  Bytes wav;
};

struct VstState {
  std::shared_ptr<Guarded<std::optional<CachedRender>>> last_render;
  std::shared_ptr<Guarded<std::monostate>> run_lock;  // held for a whole render or edit

  static VstState fresh();
};

AppResult<Bytes> vst3_audio_job(const PluginPlaces& places, const AudioState& audio, const VstState& vst,
                                const Request& request);
// The new plugin state text, or none when the window was closed without a result.
AppResult<std::optional<std::string>> vst3_edit_job(const PluginPlaces& places, const AudioState& audio,
                                                    const VstState& vst, const Request& request);

}  // namespace pelmora::vst3

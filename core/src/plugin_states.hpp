#pragma once
// The managed states of the plugin commands, made once with the dispatcher: the catalog,
// the chain renders with their gate and last result, the single-plugin runs and the live
// streams.

#include "vst3/single.hpp"
#include "vst3_chain/catalog.hpp"
#include "vst3_chain/render.hpp"
#include "vst3_stream/stream.hpp"

namespace pelmora {

struct PluginStates {
  vst3_chain::CatalogState catalog = vst3_chain::CatalogState::fresh();
  vst3_chain::ChainAudioState jobs = vst3_chain::ChainAudioState::fresh();
  vst3::VstState vst = vst3::VstState::fresh();
  vst3_stream::StreamState streams = vst3_stream::StreamState::fresh();
};

}  // namespace pelmora

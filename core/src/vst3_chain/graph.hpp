#pragma once
// The host graph the helper reads: the chain with every slot's plugin resolved to an installed
// bundle through the catalog. Its text is canonical (compact, members in byte order of their
// names), so the same chain and catalog give the same bytes, which the chain audio cache keys on.

#include <string>
#include <vector>

#include "json/value.hpp"
#include "records/error.hpp"
#include "records/vst3.hpp"
#include "vst3/places.hpp"
#include "vst3_chain/catalog.hpp"

namespace pelmora::vst3_chain {

AppResult<json::Value> build_host_graph(const vst3::ChainSpec& chain, const std::vector<CatalogEntry>& entries);

// Validates the chain, then builds its graph from the catalog; when a plugin is missing, once
// more from a refreshed catalog, so plugins installed since the last scan are found.
AppResult<json::Value> prepare_chain_graph(const vst3::PluginPlaces& places, const CatalogState& catalog,
                                           const vst3::ChainSpec& chain);

std::string graph_text(const json::Value& graph);

}  // namespace pelmora::vst3_chain

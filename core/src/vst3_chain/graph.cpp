/*
 * Turns a chain into the JSON tree for the helper by looking up each slot's class id among the
 * catalog entries. prepare_chain_graph supplies those entries from a scan and calls
 * build_host_graph, which converts each place's slots in chain order. One missing plugin fails the
 * whole graph, so no partial graph is returned.
 */
#include "vst3_chain/graph.hpp"

#include <map>
#include <string_view>

#include "json/writer.hpp"
#include "utf8.hpp"
#include "vst3_chain/chain_check.hpp"
#include "vst3_chain/messages.hpp"

namespace pelmora::vst3_chain {
namespace {

using Index = std::map<std::string_view, const CatalogEntry*>;

json::Value object(std::vector<std::pair<std::string, json::Value>> members) {
  json::Object made;
  for (auto& [key, value] : members) made.set(std::move(key), std::move(value));
  return json::Value::object(std::move(made));
}

// The name and path come from the catalog entry, while levels, flags and state come from the slot.
// A slot without state still gets a "state" member, set to null.
AppResult<json::Array> graph_slots(const std::vector<vst3::SlotSpec>& slots, const Index& index) {
  json::Array converted;
  for (const auto& slot : slots) {
    const auto found = index.find(slot.class_id);
    if (found == index.end()) return AppError::make(ErrorCode::InvalidInput, OPERATION, NOT_INSTALLED);
    const CatalogEntry& entry = *found->second;
    converted.push_back(object({
        {"bypass", json::Value::boolean(slot.bypass)},
        {"classId", json::Value::string(entry.info.class_id)},
        {"gain", json::Value::from_float(slot.gain)},
        {"id", json::Value::string(slot.id)},
        {"mix", json::Value::from_float(slot.mix)},
        {"name", json::Value::string(entry.info.name)},
        {"path", json::Value::string(utf8::lossy(entry.path))},
        {"sidechain", json::Value::boolean(slot.sidechain)},
        {"state", slot.state ? json::Value::string(*slot.state) : json::Value::null()},
    }));
  }
  return converted;
}

json::Value sections_value(const vst3::SectionSpec& sections) {
  json::Array points;
  for (const auto& [time, level] : sections.points) {
    points.push_back(json::Value::array({json::Value::from_float(time), json::Value::from_float(level)}));
  }
  return object({{"points", json::Value::array(std::move(points))}, {"target", json::Value::string(sections.target)}});
}

}  // namespace

AppResult<json::Value> build_host_graph(const vst3::ChainSpec& chain, const std::vector<CatalogEntry>& entries) {
  // Checked here too because this function can be called without prepare_chain_graph.
  PELMORA_TRY_VOID(validate_chain(chain));
  Index index;
  // The index holds views and pointers into entries, so entries must stay unchanged until the
  // graph is built. When two entries share a class id, the later one wins.
  for (const auto& entry : entries) index[entry.info.class_id] = &entry;
  PELMORA_TRY(json::Array pre, graph_slots(chain.pre, index));
  PELMORA_TRY(json::Array dry, graph_slots(chain.dry.slots, index));
  json::Array lanes;
  for (const auto& lane : chain.lanes) {
    PELMORA_TRY(json::Array slots, graph_slots(lane.slots, index));
    std::vector<std::pair<std::string, json::Value>> members{
        {"gain", json::Value::from_float(lane.gain)},
        {"id", json::Value::string(lane.id)},
        {"send", json::Value::from_float(lane.send)},
        {"slots", json::Value::array(std::move(slots))},
    };
    // A lane without sections gets no such member at all, unlike a slot's state, which becomes
    // null.
    if (lane.sections) members.emplace_back("sections", sections_value(*lane.sections));
    lanes.push_back(object(std::move(members)));
  }
  PELMORA_TRY(json::Array post, graph_slots(chain.post, index));
  return object({
      {"dry", object({{"gain", json::Value::from_float(chain.dry.gain)}, {"slots", json::Value::array(std::move(dry))}})},
      {"lanes", json::Value::array(std::move(lanes))},
      {"post", json::Value::array(std::move(post))},
      {"pre", json::Value::array(std::move(pre))},
  });
}

AppResult<json::Value> prepare_chain_graph(const vst3::PluginPlaces& places, const CatalogState& catalog,
                                           const vst3::ChainSpec& chain) {
  PELMORA_TRY_VOID(validate_chain(chain));
  PELMORA_TRY(const auto cached, scan_plugin_catalog(places, catalog, false));
  auto graph = build_host_graph(chain, cached);
  // The chain has already passed validation, so the error left to expect here is a plugin missing
  // from the index. A complete first graph returns without a refresh.
  if (graph.ok()) return graph;
  PELMORA_TRY(const auto refreshed, scan_plugin_catalog(places, catalog, true));
  // There is no third try: a plugin still missing after the refresh gives the caller
  // NOT_INSTALLED. If the refresh itself fails, its error is returned instead.
  return build_host_graph(chain, refreshed);
}

std::string graph_text(const json::Value& graph) { return json::write_text(graph); }

}  // namespace pelmora::vst3_chain

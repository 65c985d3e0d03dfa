#pragma once
// The chain carried out block by block: pre in series; the split into the dry path and the
// lanes (send, plugins, return, section levels); their sum; post in series. Every slot's
// latency is compensated: each parallel path is delayed to the slowest one, a slot's dry share
// to its plugin's output, and the whole chain's delay is cut from the front of the output, so
// the output holds exactly the input's frames.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graph.hpp"
#include "host_objects.hpp"
#include "module.hpp"
#include "outcome.hpp"
#include "plugin.hpp"
#include "wav.hpp"

namespace pelmora::quillmere {

inline constexpr int BLOCK_FRAMES = 2048;

// Each bundle's module is opened once, however many slots use it.
class ModuleCache {
 public:
  Outcome<std::shared_ptr<Module>> get(const std::string& bundle_path);

 private:
  std::map<std::string, std::shared_ptr<Module>> modules_;
};

// The class of the module that the text names (hex digits in either case).
std::optional<ClassInfo> find_class(const Module& module, std::string_view class_id);

// Loads one slot's plugin with its settings and starts it.
Outcome<std::unique_ptr<Plugin>> load_slot_plugin(const GraphSlot& slot, HostApplication& host,
                                                  ModuleCache& modules, double sample_rate);

// Renders input through the graph into output, which takes exactly the input's frames; key,
// when given, is the sidechain signal in input time.
Outcome<Done> render_graph(const HostGraph& graph, const WavSource& input, const WavSource* key, WavSink& output);

}  // namespace pelmora::quillmere

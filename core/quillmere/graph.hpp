#pragma once
// The host graph the core writes as "graph.json": the chain with every slot's plugin resolved
// to a bundle.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "outcome.hpp"

namespace pelmora::quillmere {

struct GraphSlot {
  std::string id;
  std::string class_id;
  std::string name;
  std::string path;
  bool bypass = false;
  bool sidechain = false;
  double mix = 1.0;
  double gain = 1.0;
  std::optional<std::string> state;
};

enum class SectionTarget { Send, Return };

struct Sections {
  SectionTarget target = SectionTarget::Send;
  std::vector<std::pair<double, double>> points;  // [time in seconds, level]
};

struct GraphLane {
  std::string id;
  double send = 1.0;
  double gain = 1.0;
  std::optional<Sections> sections;
  std::vector<GraphSlot> slots;
};

struct HostGraph {
  double dry_gain = 1.0;
  std::vector<GraphSlot> pre;
  std::vector<GraphSlot> dry;
  std::vector<GraphLane> lanes;
  std::vector<GraphSlot> post;
};

Outcome<HostGraph> read_host_graph(std::string_view text);

}  // namespace pelmora::quillmere

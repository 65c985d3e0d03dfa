#pragma once
// Plugin chains and the requests of the plugin commands. Levels are linear factors
// (1 leaves the signal unchanged). The readers check shape only; the plugin subsystem
// checks limits, identifiers and installed plugins.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelmora::vst3 {

struct SlotSpec {
  std::string id;
  std::string class_id;
  bool bypass = false;
  double mix = 0.0;
  double gain = 0.0;
  std::optional<std::string> state;  // the plugin's saved state as JSON text
  bool sidechain = false;

  bool operator==(const SlotSpec&) const = default;
};

struct DrySpec {
  double gain = 0.0;
  std::vector<SlotSpec> slots;

  bool operator==(const DrySpec&) const = default;
};

// Automation of one lane level: each point is [time in seconds, level].
struct SectionSpec {
  std::string target;  // "send" or "return"; others pass the reader and are refused later
  std::vector<std::array<double, 2>> points;

  bool operator==(const SectionSpec&) const = default;
};

struct LaneSpec {
  std::string id;
  double send = 0.0;
  double gain = 0.0;
  std::vector<SlotSpec> slots;
  std::optional<SectionSpec> sections;

  bool operator==(const LaneSpec&) const = default;
};

// pre → split into dry and lanes → merge → post.
struct ChainSpec {
  std::vector<SlotSpec> pre;
  DrySpec dry;
  std::vector<LaneSpec> lanes;
  std::vector<SlotSpec> post;

  bool operator==(const ChainSpec&) const = default;
};

struct CatalogRequest {
  std::optional<bool> refresh;  // true rescans every bundle; none and false only new or changed

  bool operator==(const CatalogRequest&) const = default;
};

struct ChainAudioRequest {
  std::string render_id;
  ChainSpec chain;

  bool operator==(const ChainAudioRequest&) const = default;
};

struct OpenRequest {
  std::uint32_t sample_rate = 0;
  ChainSpec chain;

  bool operator==(const OpenRequest&) const = default;
};

struct GraphRequest {
  std::uint32_t id = 0;
  ChainSpec chain;

  bool operator==(const GraphRequest&) const = default;
};

struct EditorRequest {
  std::uint32_t id = 0;
  std::string slot;

  bool operator==(const EditorRequest&) const = default;
};

struct IdRequest {
  std::uint32_t id = 0;

  bool operator==(const IdRequest&) const = default;
};

// The request of the single-plugin commands.
struct Request {
  std::string render_id;
  std::optional<std::string> plugin_state;
  std::optional<double> position;  // none counts as 0
  std::optional<bool> autoplay;    // none counts as false

  bool operator==(const Request&) const = default;
};

struct PluginInfo {
  std::string class_id;
  std::string name;
  std::string vendor;
  std::string sub_categories;
  std::string version;
  std::string bundle;

  bool operator==(const PluginInfo&) const = default;
};

}  // namespace pelmora::vst3

/*
 * Turns the graph's JSON text into a HostGraph, checking each required member's kind on the way.
 * read_host_graph walks the root and hands slot lists and lane sections to helpers that answer
 * false on the first bad member. A single failure rejects the whole graph with the same reason, so
 * callers get a complete graph or none.
 */
#include "graph.hpp"

#include "json/reader.hpp"

namespace pelmora::quillmere {
namespace {

using json::Value;
using Kind = json::Value::Kind;

const Failure INVALID{"The plugin chain's graph is damaged"};

// Null covers three cases alike: the object is not an object, the name is absent, or the value has
// another kind.
const Value* member(const Value& object, std::string_view name, Kind kind) {
  if (object.kind() != Kind::Object) return nullptr;
  const Value* value = object.as_object().find(name);
  return value != nullptr && value->kind() == kind ? value : nullptr;
}

// On false, out keeps its earlier value, here and in the string and bool readers; optional members
// rely on this for their defaults.
bool read_number(const Value& object, std::string_view name, double& out) {
  const Value* value = member(object, name, Kind::Number);
  if (value == nullptr) return false;
  out = value->as_number().to_double();
  return true;
}

bool read_string(const Value& object, std::string_view name, std::string& out) {
  const Value* value = member(object, name, Kind::String);
  if (value == nullptr) return false;
  out = value->as_string();
  return true;
}

bool read_bool(const Value& object, std::string_view name, bool& out) {
  const Value* value = member(object, name, Kind::Bool);
  if (value == nullptr) return false;
  out = value->as_bool();
  return true;
}

// Slots are appended in array order. On false, out may already hold the slots before the bad one,
// so the caller must discard it.
bool read_slots(const Value& object, std::string_view name, std::vector<GraphSlot>& out) {
  const Value* list = member(object, name, Kind::Array);
  if (list == nullptr) return false;
  for (const Value& item : list->as_array()) {
    GraphSlot slot;
    if (!read_string(item, "id", slot.id) || !read_string(item, "classId", slot.class_id) ||
        !read_string(item, "name", slot.name) || !read_string(item, "path", slot.path) ||
        !read_bool(item, "bypass", slot.bypass) || !read_number(item, "mix", slot.mix) ||
        !read_number(item, "gain", slot.gain)) {
      return false;
    }
    // Optional, so the result is ignored and a slot without it keeps false.
    read_bool(item, "sidechain", slot.sidechain);
    std::string state;
    // A missing state stays nullopt, which remains distinct from a state that is present but
    // empty.
    if (read_string(item, "state", state)) slot.state = std::move(state);
    out.push_back(std::move(slot));
  }
  return true;
}

// True with out left empty means that the lane has no sections. Once the object is there, its
// target and points are required, and out is set only after everything has been read.
bool read_sections(const Value& lane, std::optional<Sections>& out) {
  const Value* sections = member(lane, "sections", Kind::Object);
  if (sections == nullptr) return true;
  Sections result;
  std::string target;
  if (!read_string(*sections, "target", target) || (target != "send" && target != "return")) return false;
  result.target = target == "send" ? SectionTarget::Send : SectionTarget::Return;
  const Value* points = member(*sections, "points", Kind::Array);
  if (points == nullptr) return false;
  for (const Value& point : points->as_array()) {
    // Each point is exactly two numbers: [2.5, 0.5] becomes level 0.5 at 2.5 seconds, while [2.5]
    // fails the graph. Neither order nor range is checked here.
    if (point.kind() != Kind::Array || point.as_array().size() != 2 ||
        point.as_array()[0].kind() != Kind::Number || point.as_array()[1].kind() != Kind::Number) {
      return false;
    }
    result.points.emplace_back(point.as_array()[0].as_number().to_double(), point.as_array()[1].as_number().to_double());
  }
  out = std::move(result);
  return true;
}

}  // namespace

Outcome<HostGraph> read_host_graph(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed.ok()) return INVALID;
  const Value& root = parsed.value();
  HostGraph graph;
  const Value* dry = member(root, "dry", Kind::Object);
  const Value* lanes = member(root, "lanes", Kind::Array);
  // The || chain stops at the first failure. The null checks come first because the dry object is
  // dereferenced right after them.
  if (dry == nullptr || lanes == nullptr || !read_number(*dry, "gain", graph.dry_gain) ||
      !read_slots(*dry, "slots", graph.dry) || !read_slots(root, "pre", graph.pre) ||
      !read_slots(root, "post", graph.post)) {
    return INVALID;
  }
  for (const Value& item : lanes->as_array()) {
    GraphLane lane;
    if (!read_string(item, "id", lane.id) || !read_number(item, "send", lane.send) ||
        !read_number(item, "gain", lane.gain) || !read_slots(item, "slots", lane.slots) ||
        !read_sections(item, lane.sections)) {
      return INVALID;
    }
    graph.lanes.push_back(std::move(lane));
  }
  return graph;
}

}  // namespace pelmora::quillmere

/*
 * Maps the plugin records to JSON objects, one table of keys and member pointers per type, picked
 * by its Tag argument, so reading and writing share a single description. Records nest through the
 * tables of their members: a chain uses those of its dry path and lanes, and all four places that
 * hold slots use the slot table, so a key changed there changes in pre, dry, lanes and post at
 * once. The tables name shape only and set no ranges.
 */
#pragma once
// JSON forms of the plugin-chain records and the plugin commands' requests.

#include "json/record.hpp"
#include "records/vst3.hpp"

namespace pelmora::vst3 {

// Only sidechain is marked Defaulted, so a slot written without that key reads as false. The
// initial values of the other members in the struct do not make their keys optional.
constexpr auto json_record(json::Tag<SlotSpec>) {
  return json::record("SlotSpec", json::field("id", &SlotSpec::id),
                      json::field("classId", &SlotSpec::class_id),
                      json::field("bypass", &SlotSpec::bypass), json::field("mix", &SlotSpec::mix),
                      json::field("gain", &SlotSpec::gain), json::field("state", &SlotSpec::state),
                      json::field("sidechain", &SlotSpec::sidechain, json::Presence::Defaulted));
}

constexpr auto json_record(json::Tag<DrySpec>) {
  return json::record("DrySpec", json::field("gain", &DrySpec::gain),
                      json::field("slots", &DrySpec::slots));
}

constexpr auto json_record(json::Tag<SectionSpec>) {
  return json::record("SectionSpec", json::field("target", &SectionSpec::target),
                      json::field("points", &SectionSpec::points));
}

// A lane may leave out sections, which then reads as none. No write rule is given, so none is
// still written, as null, unlike vibrato in the tuning settings.
constexpr auto json_record(json::Tag<LaneSpec>) {
  return json::record("LaneSpec", json::field("id", &LaneSpec::id),
                      json::field("send", &LaneSpec::send), json::field("gain", &LaneSpec::gain),
                      json::field("slots", &LaneSpec::slots),
                      json::field("sections", &LaneSpec::sections, json::Presence::Defaulted));
}

constexpr auto json_record(json::Tag<ChainSpec>) {
  return json::record("ChainSpec", json::field("pre", &ChainSpec::pre),
                      json::field("dry", &ChainSpec::dry), json::field("lanes", &ChainSpec::lanes),
                      json::field("post", &ChainSpec::post));
}

constexpr auto json_record(json::Tag<CatalogRequest>) {
  return json::record("CatalogRequest", json::field("refresh", &CatalogRequest::refresh));
}

constexpr auto json_record(json::Tag<ChainAudioRequest>) {
  return json::record("ChainAudioRequest", json::field("renderId", &ChainAudioRequest::render_id),
                      json::field("chain", &ChainAudioRequest::chain));
}

constexpr auto json_record(json::Tag<OpenRequest>) {
  return json::record("OpenRequest", json::field("sampleRate", &OpenRequest::sample_rate),
                      json::field("chain", &OpenRequest::chain));
}

constexpr auto json_record(json::Tag<GraphRequest>) {
  return json::record("GraphRequest", json::field("id", &GraphRequest::id),
                      json::field("chain", &GraphRequest::chain));
}

constexpr auto json_record(json::Tag<EditorRequest>) {
  return json::record("EditorRequest", json::field("id", &EditorRequest::id),
                      json::field("slot", &EditorRequest::slot));
}

constexpr auto json_record(json::Tag<IdRequest>) {
  return json::record("IdRequest", json::field("id", &IdRequest::id));
}

// The optional members stay none after reading. This table does not fill in 0 or false, so code
// that uses the request has to apply those meanings itself.
constexpr auto json_record(json::Tag<Request>) {
  return json::record("Request", json::field("renderId", &Request::render_id),
                      json::field("pluginState", &Request::plugin_state),
                      json::field("position", &Request::position),
                      json::field("autoplay", &Request::autoplay));
}

constexpr auto json_record(json::Tag<PluginInfo>) {
  return json::record("PluginInfo", json::field("classId", &PluginInfo::class_id),
                      json::field("name", &PluginInfo::name),
                      json::field("vendor", &PluginInfo::vendor),
                      json::field("subCategories", &PluginInfo::sub_categories),
                      json::field("version", &PluginInfo::version),
                      json::field("bundle", &PluginInfo::bundle));
}

}  // namespace pelmora::vst3

// DSP-only test plugins for the plugin host, built as real Linux bundles from the installed
// travesty headers. One source serves every bundle; TEST_PLUGIN_KIND picks the class:
//   1 gain: a parameter in dB, 64 frames of latency, the gain kept in its state;
//   2 ducker: cuts its main input by its depth wherever the aux input (the key) is loud;
//   3 tone: an instrument class (a sine), which the catalog hides;
//   4 and 5: effects that load and start like the gain, then abort or stall for ten minutes in
//     their first block.
// The gain and the tone are each one object that is its own component, processor and edit
// controller; the ducker's controller is a class of its own, as most plugins have it, which
// learns its component's state and keeps a state of its own.

#include <travesty/audio_processor.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/factory.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Each bundle exports a static factory that lists its classes and makes Plugin objects, which the
// host then drives through tables of plain functions. A host interface pointer is the address of
// one of the first three fields of Plugin, and from_component, from_processor and from_controller
// step back from it to the object. The interfaces of one object therefore share its reference
// count and its level_db. States and parameter changes both end in level_db, which process turns
// into a gain once per block. KIND is fixed at build time, so the branches on it are settled for
// each bundle.
constexpr int GAIN = 1;
constexpr int DUCKER = 2;
constexpr int TONE = 3;
constexpr int ABORTS = 4;
constexpr int STALLS = 5;
constexpr int KIND = TEST_PLUGIN_KIND;

// Sizes the delay rings and is the figure reported to the host, so the two cannot drift apart. At
// 0 the rings are empty and process must not index them.
constexpr std::uint32_t LATENCY = KIND == GAIN ? 64 : 0;
// These limits map the normalised range linearly: 0 is -60 dB, 0.5 is -24 dB, 1 is 12 dB.
constexpr double MIN_DB = -60.0;
constexpr double MAX_DB = 12.0;
constexpr float KEY_THRESHOLD = 0.1f;  // -20 dBFS
// Copied from memory as it lies, so the stream begins with the letters P, S, T, 1 on a
// little-endian machine.
constexpr std::uint32_t STATE_MAGIC = 0x31545350;  // "PST1"

// KIND sits in the low bits of the third word, which gives each bundle its own id; the last word
// tells the class from its controller.
constexpr v3_tuid CLASS_ID = V3_ID(0x50454C4D, 0x4F524154, 0x45535400 | KIND, 0x0000C0DE);
constexpr bool SEPARATE_CONTROLLER = KIND == DUCKER;
constexpr v3_tuid CONTROLLER_ID = V3_ID(0x50454C4D, 0x4F524154, 0x45535400 | KIND, 0x0000C0DF);
// Has no terminating zero, so sizeof is 4, the exact count the controller writes and expects back.
constexpr char CONTROLLER_STATE[4] = {'C', 'T', 'L', '1'};

const char* class_name() {
  switch (KIND) {
    case GAIN: return "Pelmora Test Gain";
    case DUCKER: return "Pelmora Test Ducker";
    case TONE: return "Pelmora Test Tone";
    case ABORTS: return "Pelmora Test Abort";
    default: return "Pelmora Test Stall";
  }
}
const char* sub_categories() { return KIND == TONE ? "Instrument|Synth" : KIND == DUCKER ? "Fx|Dynamics" : "Fx"; }

// Widens byte by byte, which is right for ASCII only. The capacity counts 16-bit units with the
// terminator, so 128 leaves room for 127 characters; it must be at least 1, because the terminator
// is written in any case.
void set_utf16(std::int16_t* out, std::size_t capacity, const char* text) {
  std::size_t i = 0;
  for (; text[i] != '\0' && i + 1 < capacity; ++i) out[i] = static_cast<std::int16_t>(text[i]);
  out[i] = 0;
}

// Both arguments are really pointers here, so the size has to come from the type and not from a or
// b.
bool same(const v3_tuid a, const v3_tuid b) { return std::memcmp(a, b, sizeof(v3_tuid)) == 0; }

struct Plugin;
// Declared ahead because the callbacks and tables need them as names, while their bodies need the
// finished layout of Plugin for offsetof.
Plugin* from_component(void* self);
Plugin* from_processor(void* self);
Plugin* from_controller(void* self);

// create_instance fills the three table pointers by position, so they must stay first and in this
// order.
struct Plugin {
  const v3_component_cpp* component;
  const v3_audio_processor_cpp* processor;
  const v3_edit_controller_cpp* controller;
  // Starts at 1 for the creator, which drops that reference once query has handed out its own.
  std::atomic<std::uint32_t> references{1};
  // The default must agree with the one parameter_info reports.
  double level_db = KIND == GAIN ? 0.0 : -20.0;  // gain, or the ducker's depth
  double sample_rate = 48000.0;
  double phase = 0.0;
  float envelope = 0.0f;
  // One ring per channel, holding the last LATENCY input samples.
  std::vector<float> delay[2] = {std::vector<float>(LATENCY), std::vector<float>(LATENCY)};
  // Shared by both rings, so it may move only after both channels of a frame are done.
  std::size_t delay_at = 0;
  // Set only on the ducker's controller object; it limits query to the controller's interfaces.
  bool controller_only = false;

  double normalised() const { return (level_db - MIN_DB) / (MAX_DB - MIN_DB); }
  // Clamps to 0..1 before mapping. fmax returns its other argument for a NaN, so a NaN gives 0 and
  // thus -60 dB.
  void set_normalised(double value) { level_db = MIN_DB + std::fmin(1.0, std::fmax(0.0, value)) * (MAX_DB - MIN_DB); }
};

// Hands out the address of a table field, never the Plugin itself. The base interfaces resolve to
// the same field each time, the controller's for a controller-only object and the component's
// otherwise, so a host can compare those pointers for identity.
v3_result query(Plugin* plugin, const v3_tuid iid, void** out) {
  const bool base = same(iid, v3_funknown_iid) || same(iid, v3_plugin_base_iid);
  // A controller-only object matches just the base ids here; a request for the component falls
  // through to the refusal.
  if (plugin->controller_only ? base : base || same(iid, v3_component_iid)) {
    *out = plugin->controller_only ? static_cast<void*>(&plugin->controller) : &plugin->component;
  } else if (!plugin->controller_only && same(iid, v3_audio_processor_iid)) {
    *out = &plugin->processor;
  } else if ((plugin->controller_only || !SEPARATE_CONTROLLER) && same(iid, v3_edit_controller_iid)) {
    *out = &plugin->controller;
  } else {
    *out = nullptr;
    return V3_NO_INTERFACE;
  }
  // The caller owns a reference only on success; a refusal leaves the count alone and the result
  // null.
  ++plugin->references;
  return V3_OK;
}

std::uint32_t release(Plugin* plugin) {
  // The count is kept in a local because the object may be gone by the time it is returned.
  const std::uint32_t left = --plugin->references;
  if (left == 0) delete plugin;
  return left;
}

// The same three calls are stamped out for each interface, because self is a different address in
// each and needs its own way back to the Plugin.
template <Plugin* (*Of)(void*)>
v3_result V3_API query_as(void* self, const v3_tuid iid, void** out) { return query(Of(self), iid, out); }
template <Plugin* (*Of)(void*)>
std::uint32_t V3_API ref_as(void* self) { return ++Of(self)->references; }
template <Plugin* (*Of)(void*)>
std::uint32_t V3_API unref_as(void* self) { return release(Of(self)); }

v3_result V3_API initialize(void*, v3_funknown**) { return V3_OK; }
v3_result V3_API terminate(void*) { return V3_OK; }

// component
v3_result V3_API controller_class(void*, v3_tuid id) {
  // With no class to name, the host can get the controller by asking the component for it, which
  // query grants for these kinds.
  if (!SEPARATE_CONTROLLER) return V3_NOT_IMPLEMENTED;
  std::memcpy(id, CONTROLLER_ID, sizeof(v3_tuid));
  return V3_OK;
}
v3_result V3_API io_mode(void*, std::int32_t) { return V3_OK; }
std::int32_t input_buses() { return KIND == TONE ? 0 : KIND == DUCKER ? 2 : 1; }
std::int32_t V3_API bus_count(void*, std::int32_t media, std::int32_t direction) {
  // No event buses are reported, not even for the tone, which sounds without notes.
  if (media != V3_AUDIO) return 0;
  return direction == V3_INPUT ? input_buses() : 1;
}
v3_result V3_API bus_info(void*, std::int32_t media, std::int32_t direction, std::int32_t index, v3_bus_info* info) {
  // Checks against the same counts bus_count gives, so the tone refuses every input index.
  if (media != V3_AUDIO || index < 0 || index >= (direction == V3_INPUT ? input_buses() : 1)) return V3_INVALID_ARG;
  std::memset(info, 0, sizeof *info);
  info->media_type = V3_AUDIO;
  info->direction = direction;
  info->channel_count = 2;
  info->bus_type = index == 0 ? V3_MAIN : V3_AUX;
  // The sidechain starts inactive, so process has to cope with a block that lacks it.
  info->flags = index == 0 ? V3_DEFAULT_ACTIVE : 0;
  set_utf16(info->bus_name, 128, index == 0 ? "Main" : "Sidechain");
  return V3_OK;
}
v3_result V3_API routing(void*, v3_routing_info*, v3_routing_info*) { return V3_NOT_IMPLEMENTED; }
v3_result V3_API activate_bus(void*, std::int32_t, std::int32_t, std::int32_t, v3_bool) { return V3_OK; }
// Clears the signal history on activation and deactivation alike, since the flag is not looked at.
// level_db stays, so a restored state survives.
v3_result V3_API set_active(void* self, v3_bool) {
  Plugin* plugin = from_component(self);
  for (auto& channel : plugin->delay) std::fill(channel.begin(), channel.end(), 0.0f);
  plugin->delay_at = 0;
  plugin->envelope = 0.0f;
  plugin->phase = 0.0;
  return V3_OK;
}

// The function table behind a host's stream object.
struct StreamTable {
  // The base calls come first in a table of this kind; without this member, read and write would
  // be taken from the wrong entries.
  v3_funknown unknown;
  v3_bstream stream;
};
// The stream object begins with a pointer to its table. The declared type covers the stream's own
// calls only, so the pointer is recast to the full table first.
v3_bstream& calls(v3_bstream** stream) { return (*reinterpret_cast<StreamTable**>(stream))->stream; }

// Reads the 12 bytes get_state writes: the 4-byte mark, then the level as a double. The component
// and the controller both use it, which is how a separate controller learns the depth.
v3_result read_state(Plugin* plugin, v3_bstream** stream) {
  unsigned char bytes[12];
  std::int32_t done = 0;
  calls(stream).read(stream, bytes, sizeof bytes, &done);
  std::uint32_t magic;
  double level;
  std::memcpy(&magic, bytes, 4);
  std::memcpy(&level, bytes + 4, 8);
  // A short read, another mark or a level that is NaN or infinite is refused before level_db is
  // touched, so the old level stays.
  if (done != static_cast<std::int32_t>(sizeof bytes) || magic != STATE_MAGIC || !std::isfinite(level)) {
    return V3_INVALID_ARG;
  }
  plugin->level_db = level;
  return V3_OK;
}
v3_result V3_API set_state(void* self, v3_bstream** stream) { return read_state(from_component(self), stream); }
v3_result V3_API get_state(void* self, v3_bstream** stream) {
  // Layout and size must match read_state, which refuses anything but these 12 bytes.
  unsigned char bytes[12];
  std::memcpy(bytes, &STATE_MAGIC, 4);
  std::memcpy(bytes + 4, &from_component(self)->level_db, 8);
  std::int32_t done = 0;
  return calls(stream).write(stream, bytes, sizeof bytes, &done);
}

// processor
v3_result V3_API set_arrangements(void*, v3_speaker_arrangement* in, std::int32_t in_count, v3_speaker_arrangement* out,
                                  std::int32_t out_count) {
  const v3_speaker_arrangement stereo = V3_SPEAKER_L | V3_SPEAKER_R;
  for (std::int32_t i = 0; i < in_count; ++i) if (in[i] != stereo) return V3_FALSE;
  for (std::int32_t i = 0; i < out_count; ++i) if (out[i] != stereo) return V3_FALSE;
  // The counts must match exactly: the ducker offered one stereo input answers V3_FALSE, as does
  // the gain offered two.
  return in_count == input_buses() && out_count == 1 ? V3_OK : V3_FALSE;
}
v3_result V3_API get_arrangement(void*, std::int32_t, std::int32_t, v3_speaker_arrangement* arrangement) {
  *arrangement = V3_SPEAKER_L | V3_SPEAKER_R;
  return V3_OK;
}
// process reads and writes the 32-bit buffers only, so no other size may be accepted.
v3_result V3_API sample_size(void*, std::int32_t size) { return size == V3_SAMPLE_32 ? V3_OK : V3_NOT_IMPLEMENTED; }
std::uint32_t V3_API latency(void*) { return LATENCY; }
v3_result V3_API setup(void* self, v3_process_setup* setup) {
  // The ducker's release and the tone's pitch depend on this rate; until it is set they assume
  // 48000.
  from_processor(self)->sample_rate = setup->sample_rate;
  return V3_OK;
}
v3_result V3_API set_processing(void*, v3_bool) { return V3_OK; }

void take_changes(Plugin* plugin, v3_param_changes** changes) {
  if (changes == nullptr) return;
  auto* table = *reinterpret_cast<v3_param_changes_cpp**>(changes);
  const std::int32_t count = table->changes.get_param_count(changes);
  for (std::int32_t i = 0; i < count; ++i) {
    v3_param_value_queue** queue = table->changes.get_param_data(changes, i);
    auto* queue_table = *reinterpret_cast<v3_param_value_queue_cpp**>(queue);
    const std::int32_t points = queue_table->queue.get_point_count(queue);
    std::int32_t offset = 0;
    double value = 0.0;
    // Only the last point of a queue counts, so the whole block runs at the final value and its
    // offset is ignored. The check on points keeps the index from becoming -1.
    if (queue_table->queue.get_param_id(queue) == 0 && points > 0 &&
        queue_table->queue.get_point(queue, points - 1, &offset, &value) == V3_OK) {
      plugin->set_normalised(value);
    }
  }
}

v3_result V3_API process(void* self, v3_process_data* data) {
  Plugin* plugin = from_processor(self);
  // Comes before the test for an empty block, so a host can deliver parameter changes without
  // audio.
  take_changes(plugin, data->input_params);
  if (data->nframes == 0) return V3_OK;
  // Placed after the empty-block return, so a parameter flush still succeeds and only a block with
  // audio fails.
  if (KIND == ABORTS) std::abort();
  if (KIND == STALLS) sleep(600);
  float** out = data->outputs[0].channel_buffers_32;
  // Decibels to a factor: 0 dB gives 1, -20 dB gives 0.1.
  const float level = static_cast<float>(std::pow(10.0, plugin->level_db / 20.0));
  if (KIND == TONE) {
    for (std::int32_t i = 0; i < data->nframes; ++i) {
      const float sample = 0.25f * static_cast<float>(std::sin(plugin->phase));
      // Carried across blocks so the sine has no jumps; at 48000 the step is about 0.0576 radians.
      plugin->phase += 2.0 * M_PI * 440.0 / plugin->sample_rate;
      out[0][i] = out[1][i] = sample;
    }
    // Leaves before data->inputs is touched, since the tone has no input bus.
    return V3_OK;
  }
  float** in = data->inputs[0].channel_buffers_32;
  float** key = KIND == DUCKER && data->num_input_buses > 1 ? data->inputs[1].channel_buffers_32 : nullptr;
  // A decay with a 50 ms time constant. At 48000 the factor is exp(-1/2400), so a key that stops
  // at full scale takes about 115 ms to fall to the threshold of 0.1.
  const float release = static_cast<float>(std::exp(-1.0 / (0.05 * plugin->sample_rate)));
  for (std::int32_t i = 0; i < data->nframes; ++i) {
    float gain = level;
    if (KIND == DUCKER) {
      const float loudness = key != nullptr ? std::fmax(std::fabs(key[0][i]), std::fabs(key[1][i])) : 0.0f;
      // Rises at once with a louder key and decays otherwise; with no key it just runs down.
      plugin->envelope = std::fmax(loudness, plugin->envelope * release);
      // Switches without a ramp: above the threshold the main input gets the depth, at or below it
      // passes unchanged.
      gain = plugin->envelope > KEY_THRESHOLD ? level : 1.0f;
    }
    for (int c = 0; c < 2; ++c) {
      // Copied before the output is written, so a channel may be processed in place.
      float sample = in[c][i];
      // One swap stores the new sample and takes out the one stored 64 frames earlier. The gain is
      // applied afterwards, so a new level acts on the delayed audio.
      if (LATENCY > 0) std::swap(sample, plugin->delay[c][plugin->delay_at]);
      out[c][i] = sample * gain;
    }
    // Positions run from 0 to 63 and then wrap, so input frame 0 comes out as frame 64.
    if (LATENCY > 0 && ++plugin->delay_at == LATENCY) plugin->delay_at = 0;
  }
  return V3_OK;
}
std::uint32_t V3_API tail(void*) { return 0; }

// controller
v3_result V3_API set_component_state(void* self, v3_bstream** stream) { return read_state(from_controller(self), stream); }
v3_result V3_API controller_set_state(void*, v3_bstream** stream) {
  // A combined object reports success without reading the stream, as its level travels in the
  // component's state.
  if (!SEPARATE_CONTROLLER) return V3_OK;
  char bytes[4];
  std::int32_t done = 0;
  calls(stream).read(stream, bytes, sizeof bytes, &done);
  // An empty or short stream is refused too, so a host that loses the controller's state gets an
  // error.
  return done == 4 && std::memcmp(bytes, CONTROLLER_STATE, 4) == 0 ? V3_OK : V3_INVALID_ARG;
}
v3_result V3_API controller_get_state(void*, v3_bstream** stream) {
  if (!SEPARATE_CONTROLLER) return V3_OK;
  std::int32_t done = 0;
  return calls(stream).write(stream, const_cast<char*>(CONTROLLER_STATE), sizeof CONTROLLER_STATE, &done);
}
std::int32_t V3_API parameter_count(void*) { return KIND == TONE ? 0 : 1; }
v3_result V3_API parameter_info(void*, std::int32_t index, v3_param_info* info) {
  if (KIND == TONE || index != 0) return V3_INVALID_ARG;
  std::memset(info, 0, sizeof *info);
  info->param_id = 0;
  // Every kind with a parameter but the gain calls it Depth, including the two that fail in
  // process.
  set_utf16(info->title, 128, KIND == GAIN ? "Gain" : "Depth");
  set_utf16(info->short_title, 128, KIND == GAIN ? "Gain" : "Depth");
  set_utf16(info->units, 128, "dB");
  // 0 dB comes to 60/72, about 0.833, and -20 dB to 40/72, about 0.556.
  info->default_normalised_value = ((KIND == GAIN ? 0.0 : -20.0) - MIN_DB) / (MAX_DB - MIN_DB);
  info->flags = V3_PARAM_CAN_AUTOMATE;
  return V3_OK;
}
v3_result V3_API string_for_value(void*, v3_param_id, double normalised, v3_str_128 out) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f dB", MIN_DB + normalised * (MAX_DB - MIN_DB));
  set_utf16(out, 128, text);
  return V3_OK;
}
v3_result V3_API value_for_string(void*, v3_param_id, std::int16_t*, double*) { return V3_NOT_IMPLEMENTED; }
// The same mapping as in Plugin and string_for_value; all of them have to change together.
double V3_API to_plain(void*, v3_param_id, double normalised) { return MIN_DB + normalised * (MAX_DB - MIN_DB); }
double V3_API to_normalised(void*, v3_param_id, double plain) { return (plain - MIN_DB) / (MAX_DB - MIN_DB); }
double V3_API get_normalised(void* self, v3_param_id) { return from_controller(self)->normalised(); }
// A controller of its own keeps its own value, which reaches the processor only as a parameter
// change; one that is the processor's own object shares the value.
v3_result V3_API set_normalised(void* self, v3_param_id, double value) {
  from_controller(self)->set_normalised(value);
  return V3_OK;
}
v3_result V3_API set_handler(void*, v3_component_handler**) { return V3_OK; }
v3_plugin_view** V3_API create_view(void*, const char*) { return nullptr; }

// Filled by position, so the order must be that of the travesty structs, and each table must use
// the converter for its own field.
constexpr v3_component_cpp COMPONENT_TABLE = {
    {query_as<from_component>, ref_as<from_component>, unref_as<from_component>},
    {initialize, terminate},
    {controller_class, io_mode, bus_count, bus_info, routing, activate_bus, set_active, set_state, get_state}};
constexpr v3_audio_processor_cpp PROCESSOR_TABLE = {
    {query_as<from_processor>, ref_as<from_processor>, unref_as<from_processor>},
    {set_arrangements, get_arrangement, sample_size, latency, setup, set_processing, process, tail}};
constexpr v3_edit_controller_cpp CONTROLLER_TABLE = {
    {query_as<from_controller>, ref_as<from_controller>, unref_as<from_controller>},
    {initialize, terminate},
    {set_component_state, controller_set_state, controller_get_state, parameter_count, parameter_info,
     string_for_value, value_for_string, to_plain, to_normalised, get_normalised, set_normalised, set_handler,
     create_view}};

// self is the address of the component field, so taking off the field's offset gives the Plugin. A
// pointer of another interface would lead to a wrong address.
Plugin* from_component(void* self) {
  return reinterpret_cast<Plugin*>(static_cast<char*>(self) - offsetof(Plugin, component));
}
Plugin* from_processor(void* self) {
  return reinterpret_cast<Plugin*>(static_cast<char*>(self) - offsetof(Plugin, processor));
}
Plugin* from_controller(void* self) {
  return reinterpret_cast<Plugin*>(static_cast<char*>(self) - offsetof(Plugin, controller));
}

// factory
struct Factory {
  const v3_plugin_factory_cpp* table;
};

v3_result V3_API factory_query(void* self, const v3_tuid iid, void** out) {
  // One object answers for all versions, because its table holds the calls of each in turn.
  // Nothing is counted, as the factory is static.
  if (same(iid, v3_funknown_iid) || same(iid, v3_plugin_factory_iid) || same(iid, v3_plugin_factory_2_iid) ||
      same(iid, v3_plugin_factory_3_iid)) {
    *out = self;
    return V3_OK;
  }
  *out = nullptr;
  return V3_NO_INTERFACE;
}
std::int32_t V3_API factory_count(void*) { return SEPARATE_CONTROLLER ? 2 : 1; }
v3_result V3_API factory_info(void*, v3_factory_info* info) {
  std::memset(info, 0, sizeof *info);
  std::strcpy(info->vendor, "Pelmora Tests");
  info->flags = 0x10;
  return V3_OK;
}
bool listed(std::int32_t index) { return index == 0 || (SEPARATE_CONTROLLER && index == 1); }
// Any index but 0 yields the controller, so callers check listed first.
const std::uint8_t* listed_id(std::int32_t index) { return index == 0 ? CLASS_ID : CONTROLLER_ID; }
const char* listed_category(std::int32_t index) {
  return index == 0 ? "Audio Module Class" : "Component Controller Class";
}

// The fields every version of the class info shares; false for an index past the list.
template <class Info>
bool fill_class_info(std::int32_t index, Info* info) {
  if (!listed(index)) return false;
  std::memset(info, 0, sizeof *info);
  std::memcpy(info->class_id, listed_id(index), sizeof(v3_tuid));
  info->cardinality = 0x7FFFFFFF;
  std::strcpy(info->category, listed_category(index));
  return true;
}

v3_result V3_API class_info(void*, std::int32_t index, v3_class_info* info) {
  if (!fill_class_info(index, info)) return V3_INVALID_ARG;
  // Both classes of the ducker carry this name; only id and category tell them apart.
  std::strcpy(info->name, class_name());
  return V3_OK;
}
v3_result V3_API class_info_2(void*, std::int32_t index, v3_class_info_2* info) {
  if (!fill_class_info(index, info)) return V3_INVALID_ARG;
  std::strcpy(info->name, class_name());
  std::strcpy(info->sub_categories, sub_categories());
  std::strcpy(info->vendor, "Pelmora Tests");
  std::strcpy(info->version, "1.0.0");
  std::strcpy(info->sdk_version, "VST 3.7");
  return V3_OK;
}
v3_result V3_API class_info_utf16(void*, std::int32_t index, v3_class_info_3* info) {
  if (!fill_class_info(index, info)) return V3_INVALID_ARG;
  set_utf16(info->name, 64, class_name());
  std::strcpy(info->sub_categories, sub_categories());
  set_utf16(info->vendor, 64, "Pelmora Tests");
  set_utf16(info->version, 64, "1.0.0");
  set_utf16(info->sdk_version, 64, "VST 3.7");
  return V3_OK;
}
v3_result V3_API create_instance(void*, const v3_tuid class_id, const v3_tuid iid, void** out) {
  *out = nullptr;
  // In the other kinds the controller's id is unknown and is refused below.
  const bool controller = SEPARATE_CONTROLLER && same(class_id, CONTROLLER_ID);
  if (!controller && !same(class_id, CLASS_ID)) return V3_NO_INTERFACE;
  auto* plugin = new Plugin{&COMPONENT_TABLE, &PROCESSOR_TABLE, &CONTROLLER_TABLE};
  // Must be set before query, which chooses the interfaces by it.
  plugin->controller_only = controller;
  const v3_result result = query(plugin, iid, out);
  // Drops the creator's reference. After a successful query the count goes from 2 to 1, the
  // host's; after a refusal it goes from 1 to 0 and the object is deleted.
  release(plugin);
  return result;
}
v3_result V3_API host_context(void*, v3_funknown**) { return V3_OK; }
std::uint32_t V3_API no_count(void*) { return 1; }

constexpr v3_plugin_factory_cpp FACTORY_TABLE = {
    {factory_query, no_count, no_count},
    {factory_info, factory_count, class_info, create_instance},
    {class_info_2},
    {class_info_utf16, host_context}};
Factory factory{&FACTORY_TABLE};

}  // namespace

extern "C" {
__attribute__((visibility("default"))) bool ModuleEntry(void*) { return true; }
__attribute__((visibility("default"))) bool ModuleExit() { return true; }
__attribute__((visibility("default"))) v3_plugin_factory** GetPluginFactory() {
  // The object's only member is the table pointer, so its address has the shape the host expects.
  return reinterpret_cast<v3_plugin_factory**>(&factory);
}
}

/*
 * Drives one plugin instance through its life: create makes and initializes the component and its
 * controller, apply_state loads settings, start fixes the buses and block size, and process then
 * runs block after block until the destructor winds everything down. Audio passes through buffers
 * owned by the instance, which start allocates and process fills, hands to the plugin and copies
 * out. Flags record how far setup got, so teardown undoes only the steps that were reached.
 */
#include "plugin.hpp"

#include <algorithm>
#include <cstring>

namespace pelmora::quillmere {
namespace {

constexpr v3_speaker_arrangement STEREO_ARRANGEMENT = V3_SPEAKER_L | V3_SPEAKER_R;

// Each speaker is one bit, so the number of set bits is the number of channels: left and right
// give 2, an empty arrangement gives 0.
int channels_of(v3_speaker_arrangement arrangement) {
  return static_cast<int>(__builtin_popcountll(arrangement));
}


}  // namespace

// Runs the setup backwards: processing stops, the two halves are disconnected, then the controller
// and last the component are terminated and released. module_ is a member and goes after this
// body, so the library stays loaded while its objects are being ended.
Plugin::~Plugin() {
  stop();
  if (connected_) {
    auto a = component_.query<v3_connection_point_cpp>(v3_connection_point_iid);
    auto b = controller_.query<v3_connection_point_cpp>(v3_connection_point_iid);
    if (a && b) {
      a->point.disconnect(a.get(), reinterpret_cast<v3_connection_point**>(b.get()));
      b->point.disconnect(b.get(), reinterpret_cast<v3_connection_point**>(a.get()));
    }
  }
  // When the component is its own controller, both references name one object, and terminating it
  // here would end it twice.
  if (controller_ && separate_controller_) controller_->base.terminate(controller_.get());
  controller_.reset();
  processor_.reset();
  if (component_) component_->base.terminate(component_.get());
  component_.reset();
}

// The plugin is given the host's address as its context, so host must outlive it. A failure return
// destroys the half-built instance through the destructor, which copes with empty references.
Outcome<std::unique_ptr<Plugin>> Plugin::create(std::shared_ptr<Module> module, const ClassInfo& info,
                                                HostApplication& host) {
  std::unique_ptr<Plugin> plugin(new Plugin());
  plugin->module_ = module;
  plugin->info_ = info;
  plugin->component_ = module->create<v3_component_cpp>(info.id, v3_component_iid);
  if (!plugin->component_) return Failure{info.name + " could not be created"};
  auto* context = static_cast<v3_funknown**>(host.object());
  if (plugin->component_->base.initialize(plugin->component_.get(), context) != V3_OK) {
    // Dropped so that the destructor does not terminate a component that never initialized.
    plugin->component_.reset();
    return Failure{info.name + " could not be started"};
  }
  plugin->processor_ = plugin->component_.query<v3_audio_processor_cpp>(v3_audio_processor_iid);
  if (!plugin->processor_) return Failure{info.name + " does not process audio"};

  // The component is asked first whether it is also the controller; only if not is a second object
  // made from the class id it names. A plugin with no usable controller is still accepted, and
  // controller_ then stays empty.
  plugin->controller_ = plugin->component_.query<v3_edit_controller_cpp>(v3_edit_controller_iid);
  if (!plugin->controller_) {
    v3_tuid controller_id{};
    if (plugin->component_->comp.get_controller_class_id(plugin->component_.get(), controller_id) == V3_OK) {
      ClassId id{};
      std::copy(std::begin(controller_id), std::end(controller_id), id.begin());
      plugin->controller_ = module->create<v3_edit_controller_cpp>(id, v3_edit_controller_iid);
      if (plugin->controller_) {
        if (plugin->controller_->base.initialize(plugin->controller_.get(), context) != V3_OK) {
          plugin->controller_.reset();
        } else {
          // Set only after initialize succeeds, since this flag is what makes the destructor call
          // terminate.
          plugin->separate_controller_ = true;
        }
      }
    }
  }
  // Each half is told about the other so that they can exchange messages; this needs both to offer
  // a connection point.
  if (plugin->separate_controller_) {
    auto a = plugin->component_.query<v3_connection_point_cpp>(v3_connection_point_iid);
    auto b = plugin->controller_.query<v3_connection_point_cpp>(v3_connection_point_iid);
    if (a && b) {
      a->point.connect(a.get(), reinterpret_cast<v3_connection_point**>(b.get()));
      b->point.connect(b.get(), reinterpret_cast<v3_connection_point**>(a.get()));
      plugin->connected_ = true;
    }
  }
  return plugin;
}

// Only the component's refusal is an error; the results of the controller calls are not looked at.
Outcome<Done> Plugin::apply_state(const PluginState& state) {
  MemoryStream component(state.component);
  if (component_->comp.set_state(component_.get(), component.object()) != V3_OK) {
    return Failure{info_.name + " refused its saved settings"};
  }
  if (controller_) {
    if (separate_controller_) {
      // The first stream's position has moved as the component read it, so the controller gets a
      // fresh one starting at 0. A single object already has this state from the call above.
      MemoryStream copy(state.component);
      controller_->ctrl.set_component_state(controller_.get(), copy.object());
    }
    if (!state.controller.empty()) {
      MemoryStream controller(state.controller);
      controller_->ctrl.set_state(controller_.get(), controller.object());
    }
  }
  return Done{};
}

Outcome<PluginState> Plugin::save_state() const {
  MemoryStream component;
  if (component_->comp.get_state(component_.get(), component.object()) != V3_OK) {
    return Failure{info_.name + " could not save its settings"};
  }
  MemoryStream controller;
  // For a single object the controller part stays empty, and apply_state then skips it.
  if (controller_ && separate_controller_) controller_->ctrl.get_state(controller_.get(), controller.object());
  return PluginState{class_id_text(info_.id), component.bytes(), controller.bytes()};
}

// The order matters to VST3: arrangements and bus activation first, then setup_processing, then
// activation, then processing. Buffers are sized from the arrangements finally in force, not from
// those asked for.
Outcome<Done> Plugin::start(double sample_rate, int max_block, bool keyed) {
  auto* component = component_.get();
  auto& comp = component_->comp;
  const std::int32_t input_count = comp.get_bus_count(component, V3_AUDIO, V3_INPUT);
  const std::int32_t output_count = comp.get_bus_count(component, V3_AUDIO, V3_OUTPUT);
  // process copies its result from output bus 0, so at least one must exist.
  if (output_count < 1) return Failure{info_.name + " has no audio output"};

  std::vector<v3_speaker_arrangement> in_arrangements(static_cast<std::size_t>(input_count), STEREO_ARRANGEMENT);
  std::vector<v3_speaker_arrangement> out_arrangements(static_cast<std::size_t>(output_count), STEREO_ARRANGEMENT);
  for (std::int32_t i = 0; i < input_count; ++i) {
    v3_bus_info bus{};
    comp.get_bus_info(component, V3_AUDIO, V3_INPUT, i, &bus);
    // The first auxiliary input after bus 0 takes the key: with main, main, aux, aux the key bus
    // is 2.
    if (i > 0 && bus.bus_type == V3_AUX && key_bus_ < 0) key_bus_ = i;
  }
  if (processor_->proc.set_bus_arrangements(processor_.get(), in_arrangements.data(), input_count,
                                            out_arrangements.data(), output_count) != V3_OK) {
    // A plugin that wants another layout keeps its own; mono buses are fed the mid signal.
    for (std::int32_t i = 0; i < input_count; ++i) {
      processor_->proc.get_bus_arrangement(processor_.get(), V3_INPUT, i, &in_arrangements[static_cast<std::size_t>(i)]);
    }
    for (std::int32_t i = 0; i < output_count; ++i) {
      processor_->proc.get_bus_arrangement(processor_.get(), V3_OUTPUT, i,
                                           &out_arrangements[static_cast<std::size_t>(i)]);
    }
  }
  for (std::int32_t i = 0; i < input_count; ++i) {
    // Inactive buses still get buffers below, because the process call lists every bus.
    const bool active = i == 0 || (keyed && i == key_bus_);
    comp.activate_bus(component, V3_AUDIO, V3_INPUT, i, active);
  }
  for (std::int32_t i = 0; i < output_count; ++i) comp.activate_bus(component, V3_AUDIO, V3_OUTPUT, i, i == 0);
  // Forgotten when no key was asked for, so takes_key answers false and process feeds that bus
  // silence.
  if (!keyed) key_bus_ = -1;

  max_block_ = max_block;
  // Every channel gets max_block floats: a stereo bus at 512 frames has two buffers of 512. The
  // plugin is handed raw addresses into these vectors, so they must not be resized after this.
  auto make_buses = [&](std::vector<Bus>& buses, std::vector<v3_audio_bus_buffers>& buffers,
                        const std::vector<v3_speaker_arrangement>& arrangements) {
    buses.resize(arrangements.size());
    buffers.resize(arrangements.size());
    for (std::size_t i = 0; i < arrangements.size(); ++i) {
      Bus& bus = buses[i];
      // Raised to at least 1 so that an empty arrangement still has a channel 0 for process to
      // read and write.
      bus.channels = std::max(1, channels_of(arrangements[i]));
      bus.buffers.assign(static_cast<std::size_t>(bus.channels), std::vector<float>(static_cast<std::size_t>(max_block)));
      bus.pointers.clear();
      for (auto& channel : bus.buffers) bus.pointers.push_back(channel.data());
      buffers[i] = {};
      buffers[i].num_channels = bus.channels;
      buffers[i].channel_buffers_32 = bus.pointers.data();
    }
  };
  make_buses(inputs_, input_buffers_, in_arrangements);
  make_buses(outputs_, output_buffers_, out_arrangements);

  if (processor_->proc.can_process_sample_size(processor_.get(), V3_SAMPLE_32) != V3_OK) {
    return Failure{info_.name + " cannot process 32-bit audio"};
  }
  // max_block is a promise to the plugin as well as the buffer length, so no later process call
  // may pass more frames.
  v3_process_setup setup{V3_OFFLINE, V3_SAMPLE_32, max_block, sample_rate};
  if (processor_->proc.setup_processing(processor_.get(), &setup) != V3_OK) {
    return Failure{info_.name + " refused the sample rate or block size"};
  }
  if (comp.set_active(component, true) != V3_OK) return Failure{info_.name + " could not be activated"};
  // Set at once, so that stop deactivates the component whatever follows.
  active_ = true;
  // Some plugins answer "not implemented" here and process anyway.
  processor_->proc.set_processing(processor_.get(), true);
  processing_ = true;
  // The timeline starts again at sample 0.
  context_ = {};
  context_.sample_rate = sample_rate;
  return Done{};
}

// Reverses the end of start: processing goes off before the component is deactivated. The flags
// make it harmless before start and on a second call.
void Plugin::stop() {
  if (processing_) processor_->proc.set_processing(processor_.get(), false);
  processing_ = false;
  if (active_) component_->comp.set_active(component_.get(), false);
  active_ = false;
}

std::uint32_t Plugin::latency() const { return processor_->proc.get_latency_samples(processor_.get()); }

// Needs a successful start and frames of at most max_block. The input and key are copied before
// the output is written, so out may share memory with them.
Outcome<Done> Plugin::process(StereoIn in, const StereoIn* key, StereoOut out, int frames, ParamChanges* changes) {
  auto fill = [&](Bus& bus, StereoIn source) {
    if (bus.channels == 1) {
      // The mono feed is the average of both sides: 1.0 and 0.5 give 0.75.
      for (int i = 0; i < frames; ++i) bus.buffers[0][static_cast<std::size_t>(i)] = 0.5f * (source.channels[0][i] + source.channels[1][i]);
    } else {
      for (int c = 0; c < bus.channels; ++c) {
        // Channel 0 gets the left side and every further one the right, so a bus of four receives
        // left, right, right, right.
        std::memcpy(bus.buffers[static_cast<std::size_t>(c)].data(), source.channels[std::min(c, 1)], sizeof(float) * static_cast<std::size_t>(frames));
      }
    }
  };
  // An instrument has no main input; the chain's signal then does not reach it.
  if (!inputs_.empty()) fill(inputs_[0], in);
  // An unset key_bus_ is -1 and can't match, as b starts at 1; such buses get zeros.
  for (std::size_t b = 1; b < inputs_.size(); ++b) {
    if (static_cast<int>(b) == key_bus_ && key != nullptr) {
      fill(inputs_[b], *key);
    } else {
      for (auto& channel : inputs_[b].buffers) std::fill_n(channel.begin(), frames, 0.0f);
    }
  }
  // Cleared so that a channel the plugin leaves unwritten comes out silent and not as the previous
  // block.
  for (auto& bus : outputs_) {
    for (auto& channel : bus.buffers) std::fill_n(channel.begin(), frames, 0.0f);
  }
  // Zero flags no channel as silent. The plugin may set these bits on its outputs, so they are
  // reset for each block.
  for (auto& buffers : input_buffers_) buffers.channel_silence_bitset = 0;
  for (auto& buffers : output_buffers_) buffers.channel_silence_bitset = 0;

  v3_process_data data{};
  data.process_mode = V3_OFFLINE;
  data.symbolic_sample_size = V3_SAMPLE_32;
  data.nframes = frames;
  data.num_input_buses = static_cast<std::int32_t>(input_buffers_.size());
  data.num_output_buses = static_cast<std::int32_t>(output_buffers_.size());
  data.inputs = input_buffers_.empty() ? nullptr : input_buffers_.data();
  data.outputs = output_buffers_.data();
  // Without changes the plugin still receives a real, empty list and not a null pointer.
  data.input_params = (changes != nullptr ? changes : &no_changes_)->object();
  data.ctx = &context_;
  if (processor_->proc.process(processor_.get(), &data) != V3_OK) {
    return Failure{info_.name + " failed while processing"};
  }
  // The clock moves only after a successful block: three blocks of 512 bring it to 1536.
  context_.project_time_in_samples += frames;
  context_.continuous_time_in_samples += frames;

  const Bus& result = outputs_[0];
  for (int c = 0; c < STEREO; ++c) {
    // A mono output goes to both sides, as min(1, 0) picks channel 0 again; of a wider one only
    // the first two channels are kept.
    const auto& channel = result.buffers[static_cast<std::size_t>(std::min(c, result.channels - 1))];
    std::memcpy(out.channels[c], channel.data(), sizeof(float) * static_cast<std::size_t>(frames));
  }
  return Done{};
}

// A process call with zero frames and no buses carries only the parameter changes, so the timeline
// does not move.
void Plugin::flush(ParamChanges& changes) {
  if (changes.empty()) return;
  v3_process_data data{};
  data.process_mode = V3_OFFLINE;
  data.symbolic_sample_size = V3_SAMPLE_32;
  data.nframes = 0;
  data.input_params = changes.object();
  data.ctx = &context_;
  processor_->proc.process(processor_.get(), &data);
  // Emptied whatever the plugin answered, so that the same changes are not sent again with the
  // next call.
  changes.clear();
}

}  // namespace pelmora::quillmere

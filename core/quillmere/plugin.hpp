#pragma once
// One plugin instance: its processing component and its edit controller (one object or two,
// connected when both can be), set up for stereo offline processing at one sample rate.

#include <memory>
#include <string>
#include <vector>

#include "abi.hpp"
#include "host_objects.hpp"
#include "module.hpp"
#include "outcome.hpp"
#include "plugin_state.hpp"

namespace pelmora::quillmere {

inline constexpr int STEREO = 2;

// Planar stereo views of one block.
struct StereoIn {
  const float* channels[STEREO];
};
struct StereoOut {
  float* channels[STEREO];
};

class Plugin {
 public:
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;
  ~Plugin();

  static Outcome<std::unique_ptr<Plugin>> create(std::shared_ptr<Module> module, const ClassInfo& info,
                                                 HostApplication& host);

  const ClassInfo& info() const { return info_; }
  Outcome<Done> apply_state(const PluginState& state);
  Outcome<PluginState> save_state() const;

  // Sets the buses (main stereo in and out; the first aux input carries the key when asked for)
  // and starts processing. A plugin without an aux input ignores the key.
  Outcome<Done> start(double sample_rate, int max_block, bool keyed);
  bool takes_key() const { return key_bus_ >= 0; }
  std::uint32_t latency() const;

  // One block of at most max_block frames; key may be null. changes go with this block.
  Outcome<Done> process(StereoIn in, const StereoIn* key, StereoOut out, int frames, ParamChanges* changes);
  // Hands parameter changes to the processor without audio.
  void flush(ParamChanges& changes);

  Ref<v3_edit_controller_cpp>& controller() { return controller_; }

 private:
  Plugin() = default;
  void stop();

  struct Bus {
    int channels = 0;
    std::vector<std::vector<float>> buffers;
    std::vector<float*> pointers;
  };

  std::shared_ptr<Module> module_;
  ClassInfo info_;
  Ref<v3_component_cpp> component_;
  Ref<v3_audio_processor_cpp> processor_;
  Ref<v3_edit_controller_cpp> controller_;
  bool separate_controller_ = false;
  bool connected_ = false;
  bool active_ = false;
  bool processing_ = false;
  int max_block_ = 0;
  int key_bus_ = -1;
  std::vector<Bus> inputs_;
  std::vector<Bus> outputs_;
  std::vector<v3_audio_bus_buffers> input_buffers_;
  std::vector<v3_audio_bus_buffers> output_buffers_;
  ParamChanges no_changes_;
  v3_process_context context_{};
};

}  // namespace pelmora::quillmere

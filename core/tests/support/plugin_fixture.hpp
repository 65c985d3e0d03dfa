#pragma once
// What the plugin render tests share: a temporary home holding one installed bundle (class
// "G", "Gain"), a scripted helper that lists it in a scan and runs a test's shell lines for
// every other mode, and the WAV files and stored renders the commands read.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "state.hpp"
#include "support/temp_dir.hpp"
#include "vst3/places.hpp"

namespace pelmora::test_support {

class PluginRoot {
 public:
  PluginRoot();

  // `render` runs for every mode but "scan", with the helper's arguments as $1, $2, …, after
  // the job folder was noted in "folders" and the run counted in "runs".
  void install(const std::string& render);
  std::string file(const std::string& name) const { return root_.path() + "/" + name; }
  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    return root_.write(name, bytes);
  }
  std::size_t runs() const;
  std::vector<std::string> folders() const;

  vst3::PluginPlaces places;

 private:
  TempDir root_{"vst3-plugins"};
};

// Interleaved stereo 32-bit float samples, every one `value`.
std::vector<std::uint8_t> float_wav(std::uint32_t rate, std::size_t frames, std::uint16_t channels = 2,
                                    float value = 0.25f);
// Mono 16-bit PCM of `frames` frames.
std::vector<std::uint8_t> pcm_wav(std::uint32_t rate, std::size_t frames, std::uint16_t channels = 1);

// A fresh audio state whose lead render has this id and these WAV bytes.
AudioState state_with_render(const std::string& render_id, std::vector<std::uint8_t> wav);

}  // namespace pelmora::test_support

/*
 * Lays out a temporary plugin home holding one fake bundle, installs a shell script as its helper,
 * and makes constant-valued WAV data and a stored render. The constructor sets the places and
 * writes the module; install() must follow before the script can run. The script appends to two
 * files under the root, which runs() and folders() read back, so their answers keep growing across
 * runs.
 */
#include "support/plugin_fixture.hpp"

#include <filesystem>
#include <fstream>

#include "records/audio_render.hpp"
#include "support/fake_helper.hpp"
#include "support/session_fixture.hpp"
#include "support/wav_fixture.hpp"

namespace pelmora::test_support {

PluginRoot::PluginRoot() {
  places.resources = file("resources");
  places.config = file("config");
  places.home = file("home");
  places.system_folders = {};
  places.limits.scan_poll = std::chrono::milliseconds(5);
  places.limits.poll = std::chrono::milliseconds(5);
  const std::string module = file("home/.vst3/Gain.vst3/Contents/x86_64-linux");
  std::filesystem::create_directories(module);
  std::ofstream(module + "/Gain.so") << "module";
}

void PluginRoot::install(const std::string& render) {
  // A scan drops its first two arguments, appends one JSON line for each remaining bundle path to
  // the list, and exits before the two echo lines, so scans are not counted as runs.
  install_helper(places.resources,
                 "if [ \"$1\" = scan ]; then\n"
                 "  list=\"$2\"; shift 2\n"
                 "  for b; do printf '{\"path\":\"%s\",\"status\":\"ok\",\"classes\":[{\"classId\":\"G\",\"name\":\"Gain\"}]}\\n' \"$b\" >> \"$list\"; done\n"
                 "  exit 0\n"
                 "fi\n"
                 "echo \"$2\" >> '" + file("folders") + "'\n"
                 "echo run >> '" + file("runs") + "'\n" + render);
}

std::size_t PluginRoot::runs() const { return line_count(file("runs")); }

std::vector<std::string> PluginRoot::folders() const {
  std::vector<std::string> out;
  std::ifstream in(file("folders"));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::uint8_t> float_wav(std::uint32_t rate, std::size_t frames, std::uint16_t channels, float value) {
  const std::vector<double> samples(frames * channels, value);
  // Tag 3 is IEEE float. 100 stereo frames need 200 samples, and since all are equal their
  // interleaving does not matter.
  return wav_fixture::wav({3, false, channels, rate, 32}, samples);
}

std::vector<std::uint8_t> pcm_wav(std::uint32_t rate, std::size_t frames, std::uint16_t channels) {
  const std::vector<double> samples(frames * channels, 0.1);
  return wav_fixture::wav({1, false, channels, rate, 16}, samples);
}

AudioState state_with_render(const std::string& render_id, std::vector<std::uint8_t> wav) {
  AudioState state = AudioState::fresh();
  **state.render_slot->lock("test") = std::make_shared<const AudioRender>(
      AudioRender{session_fixture::render(render_id, "asset-1", 0.1), std::move(wav), nullptr});
  return state;
}

}  // namespace pelmora::test_support

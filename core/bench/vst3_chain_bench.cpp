// The chain audio of a stored three-minute stereo 48 kHz render through four test gain slots
// with the real helper: the first job (helper start included) and the repeat, which the kept
// last result answers.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>

#include "support/invoke_process.hpp"
#include "support/plugin_fixture.hpp"
#include "support/plugin_host.hpp"
#include "support/wav_fixture.hpp"
#include "vst3_chain/render.hpp"

namespace pelmora {
namespace {

namespace fs = std::filesystem;
// The length of the test song; it sets the buffer size below and is the numerator of the realtime
// factor.
constexpr double SONG_SECONDS = 180.0;
constexpr std::uint32_t RATE = 48000;

void RepeatedChainAudio(benchmark::State& state) {
  test_support::PluginRoot plugins;
  plugins.places.resources = test_support::executable_folder();
  const fs::path link = *plugins.places.home / ".vst3" / test_support::TEST_GAIN.bundle;
  // Whatever the home's .vst3 folder held is removed first, which leaves the linked test bundle as
  // its sole entry.
  fs::remove_all(*plugins.places.home / ".vst3");
  fs::create_directories(link.parent_path());
  fs::create_directory_symlink(test_support::test_bundle_path(test_support::TEST_GAIN), link);
  const auto frames = static_cast<std::size_t>(SONG_SECONDS * RATE);
  std::vector<double> samples(frames * 2);
  // Samples are interleaved, so i / 2 is the frame number: samples 0 and 1 both belong to frame 0,
  // and left and right carry the same tone.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i / 2) / RATE);
  const AudioState audio = test_support::state_with_render("render-1", wav_fixture::wav({1, false, 2, RATE, 24}, samples));
  vst3::ChainSpec chain{{}, {1.0, {}}, {}, {}};
  for (int i = 0; i < 4; ++i) {
    chain.pre.push_back({"g" + std::to_string(i), test_support::TEST_GAIN.class_id, false, 1.0, 1.0, std::nullopt, false});
  }
  // Both states are made once and shared by the calls of run, so what the first job leaves in them
  // is there for the repeats.
  const auto catalog = vst3_chain::CatalogState::fresh();
  const auto jobs = vst3_chain::ChainAudioState::fresh();
  // Gives the wall-clock seconds of one job, or -1.0 when it fails; a steady clock never yields a
  // negative duration, so callers test for a value below zero.
  const auto run = [&] {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = vst3_chain::vst3_chain_audio_job(plugins.places, audio, catalog, jobs, {"render-1", chain}).ok();
    return ok ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() : -1.0;
  };
  // Runs ahead of the timed loop, so the loop measures repeats alone and this job's cost appears
  // just in the counters.
  const double first = run();
  if (first < 0) {
    state.SkipWithError("the first chain audio job failed");
    return;
  }
  for (auto _ : state) {
    if (run() < 0) {
      state.SkipWithError("a repeated chain audio job failed");
      return;
    }
  }
  state.counters["first_seconds"] = first;
  // Seconds of audio per second of work: a first job of 9 s gives 180 / 9 = 20.
  state.counters["first_realtime_factor"] = SONG_SECONDS / first;
}
BENCHMARK(RepeatedChainAudio)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace pelmora

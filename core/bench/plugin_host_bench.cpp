// The plugin host helper as the core runs it, a new process each time: scanning the test
// bundles (goal: at most 2 s), and three minutes of stereo 48 kHz through four slots, the
// helper's start included (goal: at least 50 times real time), reported as real-time factor.

#include <benchmark/benchmark.h>

#include <cmath>

// Slots name the options they set; the others keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "support/plugin_host.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_fixture.hpp"

namespace pelmora {
namespace {

using namespace test_support;

constexpr std::uint32_t RATE = 48000;
constexpr double SONG_SECONDS = 180.0;

void ScanTestBundles(benchmark::State& state) {
  TempDir folder("quillmere-scan-bench");
  const std::vector<std::string> args{"scan",
                                      folder.path() + "/scan.jsonl",
                                      test_bundle_path(TEST_GAIN),
                                      test_bundle_path(TEST_DUCKER),
                                      test_bundle_path(TEST_TONE),
                                      test_bundle_path(TEST_EMPTY)};
  for (auto _ : state) {
    const auto exit = run_helper(args, "/dev/null");
    if (!exit.exited || exit.status != 0) {
      state.SkipWithError("the scan failed");
      return;
    }
  }
}
BENCHMARK(ScanTestBundles)->Unit(benchmark::kMillisecond)->UseRealTime();

void RenderThreeMinutesThroughFourSlots(benchmark::State& state) {
  TempDir job("quillmere-render-bench");
  const auto frames = static_cast<std::size_t>(SONG_SECONDS * RATE);
  std::vector<double> samples(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) {
    samples[2 * i] = 0.4 * std::sin(2.0 * M_PI * 220.0 * static_cast<double>(i) / RATE);
    samples[2 * i + 1] = 0.4 * std::sin(2.0 * M_PI * 330.0 * static_cast<double>(i) / RATE);
  }
  job.write("input.wav", wav_fixture::wav({3, false, 2, RATE, 32}, samples));
  job.write("key.wav", wav_fixture::wav({3, false, 2, RATE, 32}, samples));
  const auto gain = [](const char* id) { return graph_slot(TEST_GAIN, {.id = id, .mix = 0.8}); };
  const std::string graph =
      host_graph({gain("pre")}, 1.0, {},
                 {graph_lane("lane", 0.5, 1.0, {gain("lane1"), graph_slot(TEST_DUCKER, {.id = "duck", .sidechain = true})})},
                 {gain("post")});
  job.write("graph.json", std::vector<std::uint8_t>(graph.begin(), graph.end()));
  for (auto _ : state) {
    const auto exit = run_helper({"render-chain", job.path()}, job.path() + "/host.log");
    if (!exit.exited || exit.status != 0) {
      state.SkipWithError("the render failed");
      return;
    }
  }
  state.counters["real_time_factor"] =
      benchmark::Counter(SONG_SECONDS * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(RenderThreeMinutesThroughFourSlots)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace pelmora

// Voice conversion of a three-minute harmony on the test model folder (built with Debian's
// python3, its stand-in runtime in place of a trained voice): the first conversion with the
// worker's start, the repeat answered from its job folder, and the conversion after one edited
// cell, with the regions it converted again.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>

#include "json/value.hpp"
#include "rvc/job.hpp"
#include "rvc/keys.hpp"
#include "support/rvc_model.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_fixture.hpp"

namespace pelmora::rvc {
namespace {

namespace fs = std::filesystem;
constexpr double SONG_SECONDS = 180.0;
constexpr std::uint32_t RATE = 44100;

std::vector<double> harmony() {
  std::vector<double> samples(static_cast<std::size_t>(SONG_SECONDS * RATE));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / RATE;
    samples[i] = 0.3 * std::sin(2 * M_PI * (220 + 20 * std::floor(t / 1.5)) * t) * (0.6 + 0.4 * std::sin(t));
  }
  return samples;
}

void ConvertThreeMinuteHarmony(benchmark::State& state) {
  const test_support::TempDir temp("rvc-bench");
  const fs::path model = fs::path(temp.path()) / "model";
  if (!rvc_model::build(model)) {
    state.SkipWithError("the test model folder could not be built");
    return;
  }
  const Setup setup{model};
  const std::string key = rvc_model_key(model).value();
  const fs::path cache = fs::path(temp.path()) / "rvc-v2";
  auto samples = harmony();
  WorkerSlot worker;
  const CancelFlag never(false);
  json::Value last;
  const auto progress = [&](const json::Value& value) { last = value; };
  auto convert = [&](const std::vector<double>& audio) {
    const auto wav = wav_fixture::wav({.format_tag = 3, .sample_rate = RATE, .bits = 32}, audio);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = render_rvc_job(setup, key, wav, cache, never, RegionHints{}, worker, progress).ok();
    return ok ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() : -1.0;
  };
  for (auto _ : state) {
    const double first = convert(samples);
    const double repeat = convert(samples);
    // Inside one cell: cuts fall within 0.35 s of the even seconds.
    for (std::size_t i = 91 * RATE - RATE / 10; i < 91 * RATE + RATE / 10; ++i) samples[i] *= 0.5;
    const double edited = convert(samples);
    if (first < 0 || repeat < 0 || edited < 0) {
      state.SkipWithError("a conversion failed");
      return;
    }
    state.counters["first_seconds"] = first;
    state.counters["repeat_seconds"] = repeat;
    state.counters["edited_seconds"] = edited;
    state.counters["edited_regions"] = last.as_object().find("rendered")->as_number().to_double();
  }
}
BENCHMARK(ConvertThreeMinuteHarmony)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace pelmora::rvc

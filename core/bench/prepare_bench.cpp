// The source-only work before a vocal's first correction: preparing its analysis (vibrato
// estimates and the expressive mask) and folding octave errors, over three minutes of frames
// with held, vibrato and gliding notes. Reported as seconds of recording per second.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "processing/octave.hpp"
#include "processing/tuning/prepared_analysis.hpp"

namespace pelmora {
namespace {

constexpr double SONG_SECONDS = 180.0;
constexpr double RATE = 44100.0;

// A note every second: 0.8 s sung (alternately with vibrato, held, gliding), 0.2 s rest.
double sung_midi(double t) {
  const double within = std::fmod(t, 1.0);
  const auto note = static_cast<int>(t);
  const double base = 60.0 + note % 7;
  switch (note % 3) {
    case 0:
      return base + 0.6 * std::cos(2.0 * std::numbers::pi * 5.5 * t);
    case 1:
      return base;
    default:
      return base + 2.0 * within;
  }
}

const PitchAnalysis& song_analysis() {
  static const PitchAnalysis analysis = [] {
    PitchAnalysis a;
    a.analysis_id = "analysis-1";
    a.asset_id = "asset-1";
    for (int i = 0; 0.02 * i < SONG_SECONDS; ++i) {
      const double t = 0.02 * i;
      if (std::fmod(t, 1.0) < 0.8) {
        a.frames.push_back({t, 440.0 * std::exp2((sung_midi(t) - 69.0) / 12.0), 0.95});
      } else {
        a.frames.push_back({t, std::nullopt, 0.0});
      }
    }
    return a;
  }();
  return analysis;
}

void PrepareThreeMinuteAnalysis(benchmark::State& state) {
  const PitchAnalysis& analysis = song_analysis();
  for (auto _ : state) {
    auto prepared = tuning::prepare_analysis(analysis, nullptr);
    benchmark::DoNotOptimize(prepared.get());
  }
  state.counters["recording_s_per_s"] =
      benchmark::Counter(SONG_SECONDS * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(PrepareThreeMinuteAnalysis)->Unit(benchmark::kMillisecond);

// The reuse path every later render takes: one fingerprint pass over the frames.
void ReusePreparedAnalysis(benchmark::State& state) {
  const PitchAnalysis& analysis = song_analysis();
  const auto previous = tuning::prepare_analysis(analysis, nullptr);
  for (auto _ : state) {
    auto prepared = tuning::prepare_analysis(analysis, previous);
    benchmark::DoNotOptimize(prepared.get());
  }
}
BENCHMARK(ReusePreparedAnalysis)->Unit(benchmark::kMicrosecond);

// Every fifth note carries a short octave error, so folding tests its stretches against the audio.
void FoldThreeMinuteAnalysis(benchmark::State& state) {
  static const std::vector<double> mono = [] {
    std::vector<double> samples(static_cast<std::size_t>(SONG_SECONDS * RATE));
    double phase = 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const double t = static_cast<double>(i) / RATE;
      const double hz = 440.0 * std::exp2((sung_midi(t) - 69.0) / 12.0);
      samples[i] = std::fmod(t, 1.0) < 0.8 ? 0.2 * (std::sin(phase) + 0.6 * std::sin(2.0 * phase)) : 0.0;
      phase = std::fmod(phase + 2.0 * std::numbers::pi * hz / RATE, 2.0 * std::numbers::pi);
    }
    return samples;
  }();
  std::vector<PitchFrame> frames = song_analysis().frames;
  for (PitchFrame& frame : frames) {
    const double within = std::fmod(frame.time_seconds, 5.0);
    if (frame.frequency_hz && within >= 0.4 && within < 0.5) *frame.frequency_hz *= 2.0;
  }
  for (auto _ : state) {
    auto folded = octave::fold_octave_errors(frames, mono, RATE);
    benchmark::DoNotOptimize(folded.data());
  }
  state.counters["recording_s_per_s"] =
      benchmark::Counter(SONG_SECONDS * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(FoldThreeMinuteAnalysis)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelmora

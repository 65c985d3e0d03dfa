// The whole correction render of three minutes of synthetic song at 100 % correction: a first
// render, and a render after one note's target changed that reuses the earlier one. The
// argument picks the path: 1 keeps formants (voice shifter), 0 does not (stretch cells).
// Reported as seconds of audio per second.

#include <benchmark/benchmark.h>

#include <cmath>

#include "processing/tuning/render.hpp"
#include "support/voice_fixture.hpp"

namespace pelmora {
namespace {

TuningSettings full_correction(bool formants) {
  TuningSettings s;
  s.correction_amount = 1.0;
  s.preserve_formants = formants;
  return s;
}

AudioRender render_or_fail(benchmark::State& state, const voice_fixture::Voice& v, const TuningSettings& settings,
                           const AudioRender* previous) {
  CancelFlag cancel{false};
  auto r = tuning::run_cached(v.asset, v.analysis, settings, cancel, previous);
  if (!r.ok()) {
    state.SkipWithError(r.error().message.c_str());
    return {};
  }
  return std::move(r).value();
}

void report(benchmark::State& state, const AudioRender& last) {
  state.counters["audio_seconds_per_second"] =
      benchmark::Counter(voice_fixture::SONG_SECONDS, benchmark::Counter::kIsIterationInvariantRate);
  if (last.result.processing) state.counters["processed_seconds"] = last.result.processing->processed_seconds;
}

void BM_RenderFirst(benchmark::State& state) {
  const auto& v = voice_fixture::song_voice(1);
  const TuningSettings settings = full_correction(state.range(0) == 1);
  AudioRender last;
  for (auto _ : state) {
    last = render_or_fail(state, v, settings, nullptr);
    benchmark::DoNotOptimize(last.wav.data());
  }
  report(state, last);
}

void BM_RenderAfterOneNoteEdit(benchmark::State& state) {
  const auto& v = voice_fixture::song_voice(1);
  const TuningSettings settings = full_correction(state.range(0) == 1);
  const AudioRender first = render_or_fail(state, v, settings, nullptr);
  const SungNote& middle = v.analysis.notes[v.analysis.notes.size() / 2];
  TuningSettings edited = settings;
  edited.note_overrides.push_back(
      {NoteOverride::Target{middle.id, std::uint8_t(std::lround(middle.measured_midi) + 1)}});
  AudioRender last;
  for (auto _ : state) {
    last = render_or_fail(state, v, edited, &first);
    benchmark::DoNotOptimize(last.wav.data());
  }
  report(state, last);
}

BENCHMARK(BM_RenderFirst)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_RenderAfterOneNoteEdit)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace pelmora

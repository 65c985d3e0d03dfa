// One harmony voice a third above (+2 steps in C major) over three minutes of synthetic lead
// at 44.1 kHz: a first render, an identical re-render with the first render's record, and a
// re-render after one note's target changed. Reported as seconds of audio per second; the
// edit's wall time is the iteration time. Targets: ≥ 10× real time, ≥ 150×, ≤ 2 s.

#include <benchmark/benchmark.h>

#include <cmath>

#include "processing/harmony/render.hpp"
#include "support/voice_fixture.hpp"

namespace pelmora {
namespace {

// The interval follows the key: two steps up from C is E, four semitones, but from D it is F,
// three.
HarmonyRequest third_above(const voice_fixture::Voice& v) {
  HarmonyRequest r;
  r.analysis_id = v.analysis.analysis_id;
  r.settings.correction_amount = 1.0;
  r.key = MusicalKey{PitchClass::C, Scale::Major};
  r.steps = 2;
  return r;
}

// A failure marks the run as skipped and returns an empty render, so callers need no check of
// their own; when the render made before a loop fails, the loop body is not entered.
harmony::VoiceRender render_or_fail(benchmark::State& state, const voice_fixture::Voice& v,
                                    const HarmonyRequest& request, const NativeCache* previous) {
  CancelFlag never{false};
  auto r = harmony::render_cached(v.asset, v.analysis, request, nullptr, harmony::Encoding::Pcm24, never, previous);
  if (!r.ok()) {
    state.SkipWithError(r.error().message.c_str());
    return {};
  }
  return std::move(r).value();
}

void report(benchmark::State& state, const harmony::VoiceRender& last) {
  // The library multiplies this by the pass count before dividing by the time: three passes over
  // 180 s in 3.6 s report 150.
  state.counters["audio_seconds_per_second"] =
      benchmark::Counter(voice_fixture::SONG_SECONDS, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["processed_seconds"] = last.stats.processed_seconds;
  state.counters["reused_cells"] = double(last.stats.reused_sections);
  state.counters["cells"] = double(last.stats.sections);
}

void BM_HarmonyFirst(benchmark::State& state) {
  const auto& v = voice_fixture::song_voice(1);
  const HarmonyRequest request = third_above(v);
  harmony::VoiceRender last;
  for (auto _ : state) {
    last = render_or_fail(state, v, request, nullptr);
    benchmark::DoNotOptimize(last.wav.data());
  }
  report(state, last);
}

void BM_HarmonyIdentical(benchmark::State& state) {
  const auto& v = voice_fixture::song_voice(1);
  const HarmonyRequest request = third_above(v);
  // Rendered before the loop, so its cost stays out of the timing.
  const harmony::VoiceRender first = render_or_fail(state, v, request, nullptr);
  harmony::VoiceRender last;
  for (auto _ : state) {
    last = render_or_fail(state, v, request, &first.cache);
    benchmark::DoNotOptimize(last.wav.data());
  }
  report(state, last);
}

void BM_HarmonyAfterOneNoteEdit(benchmark::State& state) {
  const auto& v = voice_fixture::song_voice(1);
  const HarmonyRequest request = third_above(v);
  const harmony::VoiceRender first = render_or_fail(state, v, request, nullptr);
  const SungNote& middle = v.analysis.notes[v.analysis.notes.size() / 2];
  HarmonyRequest edited = request;
  // The target is one semitone above the rounded sung pitch: 60.3 gives 61, 60.6 gives 62. All
  // else in the request stays equal to the first, so the edit is the only difference between them.
  edited.settings.note_overrides.push_back(
      {NoteOverride::Target{middle.id, std::uint8_t(std::lround(middle.measured_midi) + 1)}});
  harmony::VoiceRender last;
  for (auto _ : state) {
    // Each pass starts from the first render's record; with the last pass's, a second pass would
    // time an unchanged request.
    last = render_or_fail(state, v, edited, &first.cache);
    benchmark::DoNotOptimize(last.wav.data());
  }
  report(state, last);
}

// Fixed counts stop the library from calling a function again to find one, which would repeat the
// untimed first render of the two benchmarks below.
BENCHMARK(BM_HarmonyFirst)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_HarmonyIdentical)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_HarmonyAfterOneNoteEdit)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace pelmora

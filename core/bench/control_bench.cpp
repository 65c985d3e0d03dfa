// The correction control curve of a ten-minute song (120,001 points): computed whole, and
// patched by the control cache after a target is placed on one note in the middle.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "processing/tuning/cache.hpp"
#include "support/sung_analysis.hpp"

namespace pelmora {
namespace {

constexpr double SONG_SECONDS = 600.0;

struct TenMinuteSong {
  PitchAnalysis analysis = synth::ideal_analysis(synth::song(SONG_SECONDS, 3));
  std::shared_ptr<const PreparedAnalysis> prepared = tuning::prepare_analysis(analysis, nullptr);
};

const TenMinuteSong& ten_minute_song() {
  static const TenMinuteSong song;
  return song;
}

// Every stage of the curve at work: selective vibrato, a firm amount, a key and a slow speed.
TuningSettings song_settings() {
  TuningSettings settings;
  settings.correction_amount = 0.85;
  settings.correction_speed_ms = 120.0;
  settings.vibrato = VibratoControl{0.4, 60.0};
  settings.key_override = MusicalKey{PitchClass::C, Scale::Major};
  return settings;
}

void ControlCurveWhole(benchmark::State& state) {
  const TenMinuteSong& song = ten_minute_song();
  const TuningSettings settings = song_settings();
  for (auto _ : state) {
    auto cache = tuning::controls_cached(song.analysis, settings, SONG_SECONDS, *song.prepared, nullptr);
    benchmark::DoNotOptimize(cache.ok());
  }
}
BENCHMARK(ControlCurveWhole)->Unit(benchmark::kMillisecond);

void ControlCurvePatchedAfterOneNoteEdit(benchmark::State& state) {
  const TenMinuteSong& song = ten_minute_song();
  const TuningSettings settings = song_settings();
  const auto previous = tuning::controls_cached(song.analysis, settings, SONG_SECONDS, *song.prepared, nullptr);
  if (!previous.ok()) {
    state.SkipWithError("the whole curve failed");
    return;
  }
  const SungNote& note = song.analysis.notes[song.analysis.notes.size() / 2];
  TuningSettings edited = settings;
  edited.note_overrides.push_back(
      NoteOverride{NoteOverride::Target{note.id, static_cast<std::uint8_t>(std::lround(note.measured_midi) + 1)}});
  for (auto _ : state) {
    auto cache = tuning::controls_cached(song.analysis, edited, SONG_SECONDS, *song.prepared, &*previous);
    benchmark::DoNotOptimize(cache.ok());
  }
}
BENCHMARK(ControlCurvePatchedAfterOneNoteEdit)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelmora

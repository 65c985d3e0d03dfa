// The harmony disk cache and imported voices over three minutes of synthetic lead at 44.1 kHz:
// the cache key, a disk hit of the 24-bit voice, and an imported voice with two moved notes
// (reported as seconds of audio per second). Targets: ≤ 0.3 s, ≤ 0.2 s, ≥ 20× real time.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <set>
#include <string>

#include "harmony_disk_cache.hpp"
#include "processing/harmony/imported.hpp"
#include "processing/harmony/render.hpp"
#include "support/temp_dir.hpp"
#include "support/voice_fixture.hpp"

namespace pelmora {
namespace {

namespace fs = std::filesystem;

HarmonyRequest third_above(const voice_fixture::Voice& v) {
  HarmonyRequest r;
  r.analysis_id = v.analysis.analysis_id;
  r.key = MusicalKey{PitchClass::C, Scale::Major};
  r.steps = 2;
  return r;
}

void BM_HarmonyCacheKey(benchmark::State& state) {
  const auto& v = voice_fixture::song_voice(1);
  const HarmonyRequest request = third_above(v);
  for (auto _ : state) {
    benchmark::DoNotOptimize(harmony_disk_cache::harmony_cache_key(v.asset, v.analysis, request, false));
  }
}

void BM_HarmonyDiskHit(benchmark::State& state) {
  const auto& v = voice_fixture::song_voice(1);
  auto wav = harmony::encode(v.asset.samples, v.asset.metadata.channels, v.asset.metadata.sample_rate_hz);
  if (!wav.ok()) {
    state.SkipWithError(wav.error().message.c_str());
    return;
  }
  const test_support::TempDir dir("harmony-bench");
  const fs::path root = fs::path(dir.path()) / harmony_disk_cache::ROOT_NAME;
  const std::string key = harmony_disk_cache::sha256_hex(wav.value());
  if (!harmony_disk_cache::store_harmony_entry(root, key, wav.value(), 1).ok()) state.SkipWithError("store failed");
  for (auto _ : state) {
    auto hit = harmony_disk_cache::load_harmony_entry(root, key, "source");
    if (!hit) state.SkipWithError("miss");
    benchmark::DoNotOptimize(hit);
  }
}

void BM_ImportedTwoMovedNotes(benchmark::State& state) {
  const auto& lead = voice_fixture::song_voice(1);
  const auto prepared = tuning::prepare_analysis(lead.analysis, nullptr);
  auto notes = harmony::lead_notes(lead.analysis, TuningSettings{}, *prepared);
  if (!notes.ok() || notes.value().size() < 3) {
    state.SkipWithError("no lead notes");
    return;
  }
  // The voice sings a major third above two lead notes set to a chord that holds only the
  // fourth above: each of those two notes moves up a semitone.
  voice_fixture::Voice voice = lead;
  ImportedHarmonyRequest request;
  request.analysis_id = lead.analysis.analysis_id;
  request.voice_key = "bench";
  for (const std::size_t at : {notes.value().size() / 3, 2 * notes.value().size() / 3}) {
    const harmony::LeadNote& chosen = notes.value()[at];
    for (SungNote& n : voice.analysis.notes) {
      if (n.id == chosen.note.id) n.measured_midi = chosen.lead + 4;
    }
    const auto tone = std::uint8_t(((chosen.lead + 5) % 12 + 12) % 12);
    request.chords.push_back({chosen.note.start_seconds, chosen.note.end_seconds, tone, {tone}});
    request.chord_notes.push_back(chosen.note.id);
  }
  CancelFlag never{false};
  for (auto _ : state) {
    auto wav = harmony::render_imported(lead.analysis, *prepared, request, voice.asset, voice.analysis, never);
    if (!wav.ok()) state.SkipWithError(wav.error().message.c_str());
    benchmark::DoNotOptimize(wav);
  }
  const std::set<std::string> forced(request.chord_notes.begin(), request.chord_notes.end());
  std::size_t moved = 0;
  for (const auto& m : harmony::imported_moves(notes.value(), forced, request.chords, voice.analysis.notes)) {
    moved += m.semitones != 0.0;
  }
  state.counters["moved_notes"] = double(moved);
  state.counters["audio_seconds_per_second"] =
      benchmark::Counter(voice_fixture::SONG_SECONDS, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_HarmonyCacheKey)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_HarmonyDiskHit)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportedTwoMovedNotes)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace pelmora

// Pitch analysis of a three-minute synthetic vocal at 44.1 kHz: the import command's
// follow-up the user waits for. Reported as seconds of audio analysed per second.

#include <benchmark/benchmark.h>

#include "processing/analysis.hpp"
#include "processing/import.hpp"
#include "support/synth.hpp"
#include "support/wav_fixture.hpp"

namespace pelmora {
namespace {

constexpr double SONG_SECONDS = 180.0;

// The asset is built on the first call and kept for the whole process, so the library's repeated
// calls to settle an iteration count share one synthesis and decode.
const AudioAsset& song_asset() {
  static const AudioAsset asset = [] {
    const synth::Audio audio = synth::render(synth::song(SONG_SECONDS, 7));
    CancelFlag cancel{false};
    // The samples pass through a 32-bit float WAV and the import decoder, so the analysis gets an
    // asset as an import makes it.
    auto decoded = import::decode(
        wav_fixture::wav(wav_fixture::Layout{3, false, 1, audio.sample_rate, 32}, audio.interleaved),
        "song.wav", cancel);
    return std::move(decoded).value();
  }();
  return asset;
}

void AnalyseThreeMinuteVocal(benchmark::State& state) {
  const AudioAsset& asset = song_asset();
  CancelFlag cancel{false};
  std::size_t notes = 0;
  for (auto _ : state) {
    auto analysis = analysis::run(asset, cancel);
    if (!analysis.ok()) {
      state.SkipWithError("analysis failed");
      return;
    }
    // Overwritten on each pass, so the counter shows one analysis's notes, not a sum.
    notes = analysis->notes.size();
    benchmark::DoNotOptimize(analysis->frames.data());
  }
  // The library divides by elapsed time: ten passes over 180 s in 20 s report 90.
  state.counters["audio_seconds_per_second"] =
      benchmark::Counter(asset.metadata.duration_seconds * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["notes"] = static_cast<double>(notes);
}
BENCHMARK(AnalyseThreeMinuteVocal)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace pelmora

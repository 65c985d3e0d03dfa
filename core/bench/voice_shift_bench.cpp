// The formant-preserving renderer over three minutes of synthetic voice, every voiced stretch
// shifted. Reported as seconds of audio per second, mono and stereo.

#include <benchmark/benchmark.h>

#include "processing/voice_shift.hpp"
#include "support/voice_fixture.hpp"

namespace pelmora {
namespace {

void BM_VoiceShift(benchmark::State& state) {
  const auto& v = voice_fixture::song_voice(std::uint16_t(state.range(0)));
  const auto controls = voice_fixture::shift_curve(v, 0.5, 0.0, voice_fixture::SONG_SECONDS + 1.0);
  const std::size_t frames = v.asset.samples.size() / v.asset.metadata.channels;
  CancelFlag cancel{false};
  for (auto _ : state) {
    auto out = voice_shift::render(v.asset, v.analysis, controls, 0, frames, cancel);
    benchmark::DoNotOptimize(out);
  }
  state.counters["audio_seconds_per_second"] =
      benchmark::Counter(voice_fixture::SONG_SECONDS, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_VoiceShift)->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace pelmora

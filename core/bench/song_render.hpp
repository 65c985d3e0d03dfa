#pragma once
// One render of three minutes of synthetic song per iteration, every voiced stretch shifted by
// half a semitone, reported as seconds of audio per second. The benchmark's argument is the
// channel count.

#include <benchmark/benchmark.h>

#include "support/voice_fixture.hpp"

namespace pelmora::bench {

template <class Render>
void song_render(benchmark::State& state, Render render) {
  const auto& v = voice_fixture::song_voice(std::uint16_t(state.range(0)));
  const auto controls = voice_fixture::shift_curve(v, 0.5, 0.0, voice_fixture::SONG_SECONDS + 1.0);
  const std::size_t frames = v.asset.samples.size() / v.asset.metadata.channels;
  CancelFlag cancel{false};
  for (auto _ : state) {
    auto out = render(v, controls, frames, cancel);
    benchmark::DoNotOptimize(out);
  }
  state.counters["audio_seconds_per_second"] =
      benchmark::Counter(voice_fixture::SONG_SECONDS, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace pelmora::bench

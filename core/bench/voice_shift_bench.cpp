// The formant-preserving renderer (the pitch-synchronous voice shifter), mono and stereo.

#include "processing/voice_shift.hpp"
#include "song_render.hpp"

namespace pelmora {
namespace {

void BM_VoiceShift(benchmark::State& state) {
  bench::song_render(state, [](const voice_fixture::Voice& v, const auto& controls, std::size_t frames,
                               const CancelFlag& cancel) {
    return voice_shift::render(v.asset, v.analysis, controls, 0, frames, cancel);
  });
}
BENCHMARK(BM_VoiceShift)->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace pelmora

// The phase-vocoder renderer (the stretch engine, its transpose following the automation every
// control block), mono and stereo.

#include "processing/section_render.hpp"
#include "song_render.hpp"

namespace pelmora {
namespace {

void BM_Stretch(benchmark::State& state) {
  bench::song_render(state, [](const voice_fixture::Voice& v, const auto& controls, std::size_t frames,
                               const CancelFlag& cancel) {
    return tuning::render_stretch(v.asset, v.analysis, controls, 0, frames, tuning::Formants::Shift, cancel);
  });
}
BENCHMARK(BM_Stretch)->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace pelmora

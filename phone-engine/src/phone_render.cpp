/*
 * Runs the shared correction render with two stages of its own, the voice shifter for sections and
 * cut_and_place_stage for timing, then adapts the finished report. The timing stage writes the
 * phrase moves into the output first and lays the edited notes over that result, collecting both
 * kinds of move in one list.
 */
#include "phone_render.hpp"

#include <algorithm>

#include "cut_and_place.hpp"
#include "processing/common/number_text.hpp"
#include "processing/quantization.hpp"
#include "processing/tuning/messages.hpp"
#include "processing/tuning/settings.hpp"

namespace pelmora::phone {

namespace {

std::string timing_warning(std::size_t edits) {
  return number_text::whole(edits) +
         " explicit note timing edits applied. Note length and interior samples are retained, with 3 ms "
         "edge fades. Check syllable boundaries by ear before export.";
}

}  // namespace

AppResult<tuning::TimingResult> cut_and_place_stage(const AudioAsset& asset, const PitchAnalysis& analysis,
                                                    const TuningSettings& settings, std::span<float> output,
                                                    const CancelFlag& cancelled) {
  const std::size_t channels = asset.metadata.channels;
  const std::uint32_t rate = asset.metadata.sample_rate_hz;
  tuning::TimingResult result;
  if (settings.quantization) {
    PELMORA_TRY(result.moves, quantization::apply(asset.samples, output, channels, rate, *settings.quantization,
                                                  cancelled));
  }
  // Counted before cut_and_place puts its note moves in front: three phrase moves and two edits
  // leave automatic at 3 and five moves in the list, the phrase moves last.
  result.automatic = result.moves.size();
  PELMORA_TRY(const std::vector<SungNote> notes, tuning::effective_notes(analysis, settings));
  PELMORA_TRY_VOID(cut_and_place(output, channels, rate, notes, settings.note_timing, result.moves, cancelled));
  return result;
}

AppResult<AudioRender> render(const AudioAsset& recording, const PitchAnalysis& analysis,
                              const TuningSettings& settings, const AudioRender* previous,
                              std::shared_ptr<const PreparedAnalysis> prepared) {
  const CancelFlag never{false};
  const tuning::RenderStages stages{tuning::voice_shifter_section, cut_and_place_stage};
  PELMORA_TRY(AudioRender rendered,
              tuning::run_cached_using(recording, analysis, TuneRequest{analysis.analysis_id, settings}, never,
                                       previous, std::move(prepared), stages));
  // No note volume stage runs here, so the report carries no version for one.
  rendered.result.note_gain_envelope_version.reset();
  // The warning is found by its whole text, so it has to be built from the same edit count; if
  // none matches, the warnings stay as they are.
  const std::string desktop = tuning::messages::timing_edited(settings.note_timing.size());
  std::replace(rendered.result.warnings.begin(), rendered.result.warnings.end(), desktop,
               timing_warning(settings.note_timing.size()));
  return rendered;
}

}  // namespace pelmora::phone

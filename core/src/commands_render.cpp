// The commands that pitch-render: the vocal's new current render, and the short audition of
// selected notes. Both work on the octave-folded analysis; the stored one is never replaced.

#include <array>
#include <memory>
#include <utility>

#include "commands_tasks.hpp"
#include "large_blocks.hpp"
#include "processing/note_preview.hpp"
#include "processing/octave.hpp"
#include "processing/tuning/cache.hpp"
#include "processing/tuning/render.hpp"
#include "records/render_codec.hpp"
#include "records/requests_codec.hpp"
#include "task_pool.hpp"

namespace pelmora::commands {
namespace {

AppResult<std::shared_ptr<const AudioRender>> current_render(const AudioState& vocal,
                                                             std::string_view operation) {
  PELMORA_TRY(auto slot, vocal.render_slot->lock(operation));
  return *slot;
}

AppResult<CorrectedAudio> tune_audio_job(TuneRequest request, const AudioState& state,
                                         [[maybe_unused]] BusyGuard guard, const Hooks& hooks) {
  gated(hooks, "tune_audio");
  PELMORA_TRY(AudioState vocal, state_holding(state, IdKind::Analysis, request.analysis_id));
  PELMORA_TRY(auto analysis, analysis_by_id(vocal, request.analysis_id));
  PELMORA_TRY(auto asset, asset_by_id(vocal, analysis->asset_id));
  const PitchAnalysis folded = octave::folded(*analysis, *asset);
  PELMORA_TRY(auto previous, current_render(vocal, "tune_audio"));
  PELMORA_TRY(auto prepared, prepared_analysis(vocal, folded));
  PELMORA_TRY(AudioRender render, tuning::run_cached_using(*asset, folded, request, *state.cancelled,
                                                           previous.get(), std::move(prepared),
                                                           tuning::desktop_stages(), engine_executor()));
  // A cancel after the renderer's last check still discards the render.
  PELMORA_TRY_VOID(check_cancel(*state.cancelled));
  CorrectedAudio reply = render.result;
  // The next render of this vocal, an edit's, asks for an output block and a WAV block while
  // this one's WAV is still held: their pages are faulted in here, not during that edit.
  const std::array<std::size_t, 2> next_blocks{asset->samples.size() * sizeof(float), render.wav.size()};
  auto shared = std::make_shared<const AudioRender>(std::move(render));
  {
    PELMORA_TRY(auto slot, vocal.render_slot->lock("tune_audio"));
    *slot = std::move(shared);
  }
  // The replaced render's blocks are freed first (unless someone still holds its WAV), so an
  // edit's render finds them ready and warms nothing.
  previous.reset();
  large_blocks::warm(next_blocks);
  return reply;
}

// The curve the preview plays with, seeded from the last preview's curve, else from the
// current render's; the new curve replaces the slot's under its lock.
AppResult<std::vector<tuning::Control>> preview_controls(const PitchAnalysis& folded,
                                                         const TuningSettings& settings,
                                                         const AudioAsset& recording,
                                                         const PreparedAnalysis& prepared,
                                                         const AudioRender* render,
                                                         const AudioState& vocal) {
  PELMORA_TRY(auto slot, vocal.preview_controls->lock("preview_note"));
  const ControlCache* previous = slot->get();
  if (previous == nullptr && render != nullptr && render->caches != nullptr) {
    previous = &render->caches->controls;
  }
  PELMORA_TRY(ControlCache cache, tuning::controls_cached(folded, settings,
                                                          recording.metadata.duration_seconds,
                                                          prepared, previous));
  auto automation = cache.automation;
  *slot = std::make_shared<ControlCache>(std::move(cache));
  return automation;
}

AppResult<Bytes> preview_note_job(const NotePreviewRequest& request, const VocalInputs& inputs) {
  const AudioAsset& recording = *inputs.recording;
  PELMORA_TRY(auto moves, automatic_moves_cached(request.settings, recording, inputs.vocal));
  const std::vector<std::string> selected =
      request.note_ids.empty() ? std::vector<std::string>{request.note_id} : request.note_ids;
  const PitchAnalysis folded = octave::folded(*inputs.analysis, recording);
  PELMORA_TRY(auto prepared, prepared_analysis(inputs.vocal, folded));
  PELMORA_TRY(auto render, current_render(inputs.vocal, "preview_note"));
  PELMORA_TRY(auto controls, preview_controls(folded, request.settings, recording, *prepared,
                                              render.get(), inputs.vocal));
  return note_preview::render_preview(recording, folded, request.settings, selected, moves, controls);
}

}  // namespace

Task tune_audio(const TaskInput& input) {
  // The gate comes before every look-up (a stale id sent during another operation is busy),
  // and where the call arrives: a cancel sent while the job still waits for a worker reaches it.
  auto gate = begin_operation(input.state);
  if (!gate.ok()) return Answer(std::move(gate).error());
  return Job([request = request_of<TuneRequest>(input.call), state = input.state,
              guard = share(std::move(gate).value()), hooks = input.hooks]() -> Answer {
    return json_answer(tune_audio_job(request, state, take(guard), hooks));
  });
}

Task preview_note(const TaskInput& input) {
  auto request = request_of<NotePreviewRequest>(input.call);
  auto inputs = analysis_inputs(input.state, request.analysis_id);
  if (!inputs.ok()) return Answer(std::move(inputs).error());
  return Job([request = std::move(request), inputs = std::move(inputs).value()]() -> Answer {
    return bytes_answer(preview_note_job(request, inputs));
  });
}

}  // namespace pelmora::commands

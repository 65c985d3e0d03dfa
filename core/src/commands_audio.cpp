// The recording's commands: import, preview reading, the stored bytes, analysis and folding.

#include <memory>
#include <utility>

#include "commands_tasks.hpp"
#include "file_read.hpp"
#include "json/writer.hpp"
#include "processing/analysis.hpp"
#include "processing/octave.hpp"
#include "records/audio_codec.hpp"
#include "records/requests_codec.hpp"
#include "task_pool.hpp"

namespace pelmora::commands {
namespace {

AppResult<AudioMetadata> import_audio_job(const ImportRequest& request, const AudioState& state) {
  PELMORA_TRY(AudioAsset asset, import::run(request, *state.cancelled));
  // A cancel after the last check of the import still drops the new recording.
  PELMORA_TRY_VOID(check_cancel(*state.cancelled));
  AudioMetadata metadata = asset.metadata;
  auto shared = std::make_shared<const AudioAsset>(std::move(asset));
  // One lock at a time: a failed one stops here, and what was done before it stays.
  {
    PELMORA_TRY(auto slot, state.asset_slot->lock("import_audio"));
    *slot = std::move(shared);
  }
  {
    PELMORA_TRY(auto slot, state.analysis_slot->lock("import_audio"));
    slot->reset();
  }
  {
    PELMORA_TRY(auto slot, state.render_slot->lock("import_audio"));
    slot->reset();
  }
  {
    PELMORA_TRY(auto tracks, state.vocal_tracks_map->lock("import_audio"));
    tracks->clear();
  }
  return metadata;
}

AppResult<PitchAnalysis> analyse_audio_job(const AnalyseRequest& request, const AudioState& state,
                                           [[maybe_unused]] BusyGuard guard, const Hooks& hooks) {
  gated(hooks, "analyse_audio");
  PELMORA_TRY(AudioState vocal, state_holding(state, IdKind::Asset, request.asset_id));
  PELMORA_TRY(auto asset, asset_by_id(vocal, request.asset_id));
  PELMORA_TRY(PitchAnalysis analysis, analysis::run(*asset, *state.cancelled, engine_executor()));
  PELMORA_TRY_VOID(check_cancel(*state.cancelled));
  auto shared = std::make_shared<const PitchAnalysis>(analysis);
  // The one place two slot locks are held together, always analysis before render, so no
  // reader sees the new analysis beside the render of the old one.
  PELMORA_TRY(auto analysis_slot, vocal.analysis_slot->lock("analyse_audio"));
  PELMORA_TRY(auto render_slot, vocal.render_slot->lock("analyse_audio"));
  *analysis_slot = std::move(shared);
  render_slot->reset();
  return analysis;
}

// The busy flag is free again as soon as the file is read, before the answer is sent.
Answer preview_audio_job(const ImportRequest& request, BusyGuard guard, const CancelFlag& cancelled,
                         const Hooks& hooks) {
  gated(hooks, "preview_audio");
  auto bytes = preview::run(request.source_path, cancelled);
  { BusyGuard released = std::move(guard); }
  return bytes_answer(std::move(bytes));
}

bool same_frequency(const PitchFrame& a, const PitchFrame& b) {
  return a.frequency_hz.has_value() == b.frequency_hz.has_value() &&
         (!a.frequency_hz || *a.frequency_hz == *b.frequency_hz);
}

// The folded analysis when folding moved some frame; time and confidence are not compared.
std::optional<PitchAnalysis> folded_if_changed(const PitchAnalysis& stored, const AudioAsset& asset) {
  PitchAnalysis folded = octave::folded(stored, asset);
  const std::size_t count = std::min(stored.frames.size(), folded.frames.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (!same_frequency(stored.frames[i], folded.frames[i])) return folded;
  }
  return std::nullopt;
}

// The stored bytes these two commands answer, shared with the record that holds them: no
// busy gate, no job, no cancel flag and no copy, so the page can play while a long
// operation runs.
template <class Object>
Answer stored_bytes(AppResult<std::shared_ptr<const Object>> found,
                    std::vector<std::uint8_t> Object::*bytes) {
  if (!found.ok()) return std::move(found).error();
  const std::shared_ptr<const Object> record = std::move(found).value();
  return SharedBytes(record, &((*record).*bytes));
}

}  // namespace

Task import_audio(const TaskInput& input) {
  auto request = request_of<ImportRequest>(input.call);
  AudioState state = input.state;
  auto gate = begin_operation(state);
  if (!gate.ok()) return Answer(std::move(gate).error());
  return Job([request = std::move(request), state = std::move(state),
              guard = share(std::move(gate).value()), hooks = input.hooks]() -> Answer {
    BusyGuard held = take(guard);
    gated(hooks, "import_audio");
    return json_answer(import_audio_job(request, state));
  });
}

Task preview_audio(const TaskInput& input) {
  auto request = request_of<ImportRequest>(input.call);
  auto cancelled = input.state.cancelled;
  auto gate = begin_operation(input.state);
  if (!gate.ok()) return Answer(std::move(gate).error());
  return Job([request = std::move(request), cancelled = std::move(cancelled),
              guard = share(std::move(gate).value()), hooks = input.hooks]() -> Answer {
    return preview_audio_job(request, take(guard), *cancelled, hooks);
  });
}

Task original_audio(const TaskInput& input) {
  const auto request = request_of<AnalyseRequest>(input.call);
  return stored_bytes(asset_by_id(input.state, request.asset_id), &AudioAsset::bytes);
}

Task corrected_audio(const TaskInput& input) {
  const auto request = request_of<RenderRequest>(input.call);
  return stored_bytes(render_by_id(input.state, request.render_id), &AudioRender::wav);
}

Task analyse_audio(const TaskInput& input) {
  // Where the call arrives, so a cancel sent while the job still waits for a worker reaches it.
  auto gate = begin_operation(input.state);
  if (!gate.ok()) return Answer(std::move(gate).error());
  return Job([request = request_of<AnalyseRequest>(input.call), state = input.state,
              guard = share(std::move(gate).value()), hooks = input.hooks]() -> Answer {
    return json_answer(analyse_audio_job(request, state, take(guard), hooks));
  });
}

Task folded_pitch(const TaskInput& input) {
  const auto request = request_of<PitchRequest>(input.call);
  auto inputs = analysis_inputs(input.state, request.analysis_id);
  if (!inputs.ok()) return Answer(std::move(inputs).error());
  return Job([analysis = inputs->analysis, asset = inputs->recording]() -> Answer {
    auto folded = folded_if_changed(*analysis, *asset);
    if (!folded) return JsonReply{"null"};
    return JsonReply{json::write_text(*folded)};
  });
}

}  // namespace pelmora::commands

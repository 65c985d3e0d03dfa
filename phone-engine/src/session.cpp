/*
 * Keeps one vocal and what was worked out from it between calls. Loading decodes and analyses the
 * WAV, then replaces the stored vocal and drops the caches of the one before. A command first
 * derives the phrase moves and fits the timing edits to them, so render and preview start from the
 * same fitted settings, which go back in the reply. Each render or preview leaves caches that the
 * next one builds on.
 */
#include "session.hpp"

#include "phone_preview.hpp"
#include "phone_render.hpp"
#include "processing/analysis.hpp"
#include "processing/import.hpp"
#include "processing/note_timing.hpp"
#include "processing/octave.hpp"
#include "processing/quantization.hpp"
#include "processing/tuning/render.hpp"
#include "processing/tuning/settings.hpp"
#include "records/audio_codec.hpp"
#include "records/render_codec.hpp"

namespace pelmora::phone {

namespace {

AppError refused_import(std::string_view message) {
  return AppError::make(ErrorCode::InvalidInput, "import", message);
}

}  // namespace

// Without a value the earlier audio stays; an empty vector clears it.
int Session::answer(std::string reply, std::optional<std::vector<std::uint8_t>> audio) {
  reply_ = std::move(reply);
  if (audio) audio_ = std::move(*audio);
  return 0;
}

// audio_ is left alone, so after a failure it still holds the WAV of an earlier call.
int Session::fail(const AppError& error) {
  reply_ = reply_text({{"error", json::Value::string(error.message)}});
  return 1;
}

// Needs folded_ to be set. The earlier preparation is handed in and its successor kept, for
// renders and previews alike.
std::shared_ptr<const PreparedAnalysis> Session::prepared() {
  prepared_ = tuning::prepare_analysis(*folded_, prepared_);
  return prepared_;
}

int Session::load_wav(std::span<const std::uint8_t> bytes) {
  // Checked before the bytes are copied for the decoder.
  if (bytes.size() > import::MAX_BYTES) return fail(refused_import("Choose a recording under 128 MB."));
  const CancelFlag never{false};
  auto decoded = import::decode(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), "Vocal.wav", never);
  if (!decoded.ok()) return fail(decoded.error());
  AudioAsset recording = std::move(decoded).value();
  if (recording.metadata.duration_seconds > MAX_SECONDS)
    return fail(refused_import("Phone edition supports up to five minutes per vocal."));
  // Nothing reads the file's bytes again: the samples are the vocal.
  recording.bytes = {};
  auto analysed = analysis::run(recording, never);
  if (!analysed.ok()) return fail(analysed.error());
  // Folding reads both the analysis and the recording, so it comes before either is moved into the
  // session. The steps that can report an error are over by now, so a refused file leaves the
  // loaded vocal in place.
  folded_ = octave::folded(analysed.value(), recording);
  analysis_ = std::move(analysed).value();
  recording_ = std::move(recording);
  // These describe the previous vocal and must not be reused for the new one.
  prepared_.reset();
  last_render_.reset();
  preview_controls_.reset();
  return answer(reply_text({{"analysis", json::to_value(*analysis_)}, {"audio", json::to_value(recording_->metadata)}}),
                std::vector<std::uint8_t>{});
}

int Session::command(std::string_view text) {
  auto parsed = json::read_text<Command>(text);
  if (!parsed.ok()) return fail(AppError::internal("settings"));
  if (!recording_) return fail(AppError::internal("import"));
  if (!folded_) return fail(AppError::internal("analysis"));
  const Command& command = parsed.value();
  TuningSettings settings = as_read(command.settings);
  auto moves = quantization::automatic_moves(*recording_, settings);
  if (!moves.ok()) return fail(moves.error());
  auto notes = tuning::effective_notes(*folded_, settings);
  if (!notes.ok()) return fail(AppError::make(ErrorCode::InvalidInput, "tune_audio", notes.error().message));
  // The edits are fitted against the notes after splits and merges and against the phrase moves,
  // so both have to be worked out first.
  auto fitted = note_timing::resolve_with_lengths(notes.value(), settings.note_timing, moves.value(),
                                                  recording_->metadata.duration_seconds, {});
  if (!fitted.ok()) return fail(fitted.error());
  settings.note_timing = std::move(fitted).value();
  if (command.op == "render") return render(settings);
  if (command.op == "preview") {
    if (!command.note_id) return fail(AppError::internal("note"));
    return preview(settings, moves.value(), *command.note_id);
  }
  return fail(AppError::internal("command"));
}

int Session::render(const TuningSettings& settings) {
  auto rendered = phone::render(*recording_, *folded_, settings, last_render_.get(), prepared());
  if (!rendered.ok()) return fail(rendered.error());
  AudioRender render = std::move(rendered).value();
  // The WAV is taken out before the render is stored, so last_render_ keeps the report and caches
  // without a second copy of the audio.
  std::vector<std::uint8_t> wav = std::move(render.wav);
  std::string reply = reply_text({{"render", json::to_value(render.result)}, {"settings", json::to_value(settings)}});
  last_render_ = std::make_shared<const AudioRender>(std::move(render));
  return answer(std::move(reply), std::move(wav));
}

int Session::preview(const TuningSettings& settings, std::span<const TimingMove> moves, const std::string& note_id) {
  // The curve is patched from the last preview's, else from the last render's.
  const ControlCache* previous = preview_controls_ ? &*preview_controls_ : nullptr;
  // Before the first render or preview there is neither, and the curve is worked out with no
  // predecessor.
  if (!previous && last_render_ && last_render_->caches) previous = &last_render_->caches->controls;
  auto controls = tuning::controls_cached(*folded_, settings, recording_->metadata.duration_seconds, *prepared(),
                                          previous);
  if (!controls.ok()) return fail(controls.error());
  auto previewed = preview_note(*recording_, *folded_, settings, note_id, moves, controls.value().automation);
  if (!previewed.ok()) return fail(previewed.error());
  // Stored only once the preview has succeeded. previous may point into preview_controls_, so it
  // must not be used after this.
  preview_controls_ = std::move(controls).value();
  NotePreview preview = std::move(previewed).value();
  return answer(reply_text({{"settings", json::to_value(settings)},
                            {"start", json::Value::from_float(preview.start_seconds)}}),
                std::move(preview.wav));
}

}  // namespace pelmora::phone

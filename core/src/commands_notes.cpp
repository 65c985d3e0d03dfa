// The piano roll's questions while notes are edited: where timing edits land, and how loud each
// note was sung. Neither renders, takes the busy gate or watches the cancel flag.

#include <memory>
#include <utility>

#include "commands_tasks.hpp"
#include "json/writer.hpp"
#include "processing/note_gain.hpp"
#include "processing/note_timing.hpp"
#include "processing/quantization.hpp"
#include "processing/tuning/settings.hpp"
#include "records/note_edits_codec.hpp"
#include "records/requests_codec.hpp"
#include "records/tuning_codec.hpp"

namespace pelmora::commands {
namespace {

// Asset ids are never reused, so an entry made for an earlier recording can never match.
std::string moves_key(const TuningSettings& settings, const AudioAsset& recording) {
  // Only the quantization settings enter the key, so edits to note timing or lengths still find
  // the same entry. A recording "a1" without quantization gives "a1:null".
  return recording.metadata.asset_id + ":" +
         (settings.quantization ? json::write_text(*settings.quantization) : std::string("null"));
}

// The automatic moves and the page's own timing edits go into the resolver as separate inputs; the
// recording's duration goes with them.
AppResult<std::vector<NoteTiming>> resolve_note_timing_job(const TuningSettings& settings,
                                                           const VocalInputs& inputs) {
  PELMORA_TRY(auto moves, automatic_moves_cached(settings, *inputs.recording, inputs.vocal));
  PELMORA_TRY(auto notes, tuning::effective_notes(*inputs.analysis, settings));
  return note_timing::resolve_with_lengths(notes, settings.note_timing, moves,
                                           inputs.recording->metadata.duration_seconds,
                                           settings.note_lengths);
}

AppResult<std::vector<NoteLevel>> note_levels_job(const TuningSettings& settings,
                                                  const VocalInputs& inputs) {
  PELMORA_TRY(auto notes, tuning::effective_notes(*inputs.analysis, settings));
  const auto& recording = *inputs.recording;
  return note_gain::measure(recording.samples, recording.metadata.channels,
                            recording.metadata.sample_rate_hz, notes);
}

// Shared body of both note commands: the look-up runs where the call arrives, so an unknown
// analysis id is answered at once without queueing a job, and only the calculation goes to the
// job.
template <class Reply>
Task note_task(const TaskInput& input,
               AppResult<Reply> (*job)(const TuningSettings&, const VocalInputs&)) {
  auto request = request_of<TuneRequest>(input.call);
  auto inputs = analysis_inputs(input.state, request.analysis_id);
  if (!inputs.ok()) return Answer(std::move(inputs).error());
  // The job owns the settings and holds shared handles to the analysis and recording, so both
  // outlive a slot being replaced while it waits.
  return Job([settings = std::move(request.settings), inputs = std::move(inputs).value(), job]() {
    return json_answer(job(settings, inputs));
  });
}

}  // namespace

// Narrows the state to the vocal that holds the analysis, then reads both records from that vocal.
// The first failing step's error is returned.
AppResult<VocalInputs> analysis_inputs(const AudioState& state, std::string_view analysis_id) {
  PELMORA_TRY(AudioState vocal, state_holding(state, IdKind::Analysis, analysis_id));
  PELMORA_TRY(auto analysis, analysis_by_id(vocal, analysis_id));
  // The recording is found through the analysis's own asset id, so the two belong together; if
  // that recording is no longer held, the call fails rather than pairing the analysis with another
  // one.
  PELMORA_TRY(auto recording, asset_by_id(vocal, analysis->asset_id));
  return VocalInputs{std::move(analysis), std::move(recording), std::move(vocal)};
}

AppResult<std::vector<TimingMove>> automatic_moves_cached(const TuningSettings& settings,
                                                         const AudioAsset& recording,
                                                         const AudioState& vocal) {
  std::string key = moves_key(settings, recording);
  {
    PELMORA_TRY(auto cache, vocal.moves_cache->lock("preview_note"));
    // There is one entry per cache, so any other key misses. The moves are copied out while the
    // lock is still held.
    if (*cache && (*cache)->first == key) return (*cache)->second;
  }
  // Computed without the lock: two jobs that miss together both compute equal moves.
  PELMORA_TRY(auto moves, quantization::automatic_moves(recording, settings));
  // Replaces whatever entry is there, so switching back and forth between two quantization
  // settings computes the moves again each time.
  PELMORA_TRY(auto cache, vocal.moves_cache->lock("preview_note"));
  *cache = std::make_pair(std::move(key), moves);
  return moves;
}

Task resolve_note_timing(const TaskInput& input) { return note_task(input, resolve_note_timing_job); }

Task note_levels(const TaskInput& input) { return note_task(input, note_levels_job); }

}  // namespace pelmora::commands

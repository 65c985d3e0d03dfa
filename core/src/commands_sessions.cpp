// Session files, the extra singers' tracks, the staged backing and imported harmony files.
// Opens and saves take the busy gate in the command and run one job each; a job that cannot
// finish answers the session's io error (the table marks them).

#include <memory>
#include <utility>

#include "commands_tasks.hpp"
#include "json/writer.hpp"
#include "records/audio_codec.hpp"
#include "records/session_codec.hpp"
#include "sessions/container.hpp"
#include "sessions/open.hpp"
#include "sessions/save.hpp"
#include "sessions/stores.hpp"
#include "vocal_tracks.hpp"

namespace pelmora::commands {
namespace {

// A success with nothing to return still needs valid JSON, so it is sent as null.
Answer null_answer(AppResult<void> result) {
  if (!result.ok()) return std::move(result).error();
  return JsonReply{"null"};
}

}  // namespace

Task import_vocal_track(const TaskInput& input) {
  auto request = request_of<ImportVocalRequest>(input.call);
  // Admission reads the request and hands back the busy guard, so it must come before the request
  // is moved into the job.
  auto gate = vocal_tracks::admit_vocal_track(request, input.state);
  if (!gate.ok()) return Answer(std::move(gate).error());
  return Job([request = std::move(request), state = input.state,
              guard = share(std::move(gate).value()), hooks = input.hooks]() -> Answer {
    return json_answer(vocal_tracks::import_vocal_track(request, state, take(guard), hooks));
  });
}

Task import_harmony_file(const TaskInput& input) {
  auto request = request_of<HarmonyFileRequest>(input.call);
  // Checked ahead of the gate, so a malformed id gets this error even while another operation is
  // running, and the busy flag is not touched.
  if (!sessions::valid_harmony_file_id(request.file_id)) {
    return Answer(sessions::session_error("The harmony could not be imported."));
  }
  auto gate = begin_operation(input.state);
  if (!gate.ok()) return Answer(std::move(gate).error());
  return Job([request = std::move(request), state = input.state,
              guard = share(std::move(gate).value()), hooks = input.hooks]() -> Answer {
    // The guard needs a name: a discarded temporary would free the busy flag at the end of this
    // statement, before the import has run.
    BusyGuard held = take(guard);
    gated(hooks, "import_harmony_file");
    return null_answer(sessions::import_harmony_file_job(request, state));
  });
}

Task prepare_session(const TaskInput& input) {
  auto request = request_of<PathRequest>(input.call);
  auto gate = begin_operation(input.state);
  if (!gate.ok()) return Answer(std::move(gate).error());
  // The job copies the state and owns the path, because the call and the references in input
  // belong to the caller.
  return Job([path = std::move(request.path), state = input.state,
              guard = share(std::move(gate).value()), hooks = input.hooks]() -> Answer {
    // Held until the lambda returns, so the session is read with the busy flag still set.
    BusyGuard held = take(guard);
    gated(hooks, "prepare_session");
    return bytes_answer(sessions::prepare_session_job(path, state));
  });
}

Task save_session(const TaskInput& input) {
  auto request = request_of<SaveRequest>(input.call);
  const AudioState& state = input.state;
  auto gate = begin_operation(state);
  if (!gate.ok()) return Answer(std::move(gate).error());
  auto guard = share(std::move(gate).value());
  // The look-ups run in this order and the first failure answers; the guard goes with it.
  sessions::LeadHandles lead;
  // The recording is required, while the analysis and the render are looked up only when the
  // request names them. All are found under the gate and kept as handles, so the job saves the
  // objects found here without looking the ids up again.
  auto asset = asset_by_id(state, request.asset_id);
  if (!asset.ok()) return Answer(std::move(asset).error());
  lead.asset = std::move(asset).value();
  // Without an id, the analysis handle keeps its initial value and the save goes on.
  if (request.analysis_id) {
    auto analysis = analysis_by_id(state, *request.analysis_id);
    if (!analysis.ok()) return Answer(std::move(analysis).error());
    lead.analysis = std::move(analysis).value();
  }
  if (request.render_id) {
    auto render = render_by_id(state, *request.render_id);
    if (!render.ok()) return Answer(std::move(render).error());
    lead.render = std::move(render).value();
  }
  // The lambda is mutable so the request can really be moved into the save; in a const lambda the
  // move would fall back to a copy. The job is therefore good for one run: afterwards both the
  // request and the guard have been given away.
  return Job([request = std::move(request), lead = std::move(lead), state = input.state,
              guard = std::move(guard), hooks = input.hooks]() mutable -> Answer {
    BusyGuard held = take(guard);
    gated(hooks, "save_session");
    return null_answer(
        sessions::save_session_job(std::move(request), lead, state, hooks.session_write));
  });
}

Answer stage_backing(const AudioState& state, Call& call) {
  // Taken by pointer so the audio can be moved out of the call instead of copied; the call's body
  // must not be used afterwards.
  auto* body = std::get_if<Bytes>(&call.payload);
  if (body == nullptr) return sessions::session_error("The backing track request carried no audio.");
  return json_answer(sessions::stage_backing(state, std::move(*body)));
}

// This and the commands below make no job: they run where the call arrives and answer directly.
Answer remove_vocal_track(const AudioState& state, Call& call) {
  return null_answer(vocal_tracks::remove_vocal_track(request_of<VocalIdRequest>(call), state));
}

Answer activate_session(const AudioState& state, Call& call) {
  return null_answer(sessions::activate_session(state, request_of<TicketRequest>(call).ticket));
}

// Uses the same kind of ticket as activate_session, but answers with the audio bytes instead of
// null.
Answer prepared_backing(const AudioState& state, Call& call) {
  return bytes_answer(sessions::prepared_backing(state, request_of<TicketRequest>(call).ticket));
}

Answer harmony_file_audio(const AudioState& state, Call& call) {
  return bytes_answer(sessions::harmony_file_audio(state, request_of<FileIdRequest>(call).file_id));
}

}  // namespace pelmora::commands

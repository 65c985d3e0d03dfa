#pragma once
// The asynchronous commands' bodies, each split as the dispatcher runs it. The task part runs
// where the call arrives: it reads the request, passes the busy gate where the command takes it
// there and does the cheap look-ups, and may answer at once. Otherwise it hands back the one job
// that runs on the pool, carrying shared handles only.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "commands.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"

namespace pelmora::commands {

using Job = std::function<Answer()>;
using Task = std::variant<Answer, Job>;

struct TaskInput {
  const AudioState& state;
  Call& call;
  const Hooks& hooks;
  Host& host;
  const rvc::RvcState& rvc;
  const PluginStates& plugins;
  std::shared_ptr<const std::atomic<bool>> closed;  // set once the application closes
};
using TaskMaker = Task (*)(const TaskInput&);
// A synchronous command's body, run where the call arrives (the main thread); it may take the
// call's raw body over.
using SyncBody = Answer (*)(const AudioState& state, Call& call);

// What a command about the application itself reaches: besides the shared state, the host
// around the dispatcher and the dispatcher, which it may close.
struct AppInput {
  const AudioState& state;
  Host& host;
  Dispatcher& dispatcher;
  Call& call;
};
// Such a command's body, run where the call arrives; no answer when the process is replaced.
using AppBody = std::optional<Answer> (*)(const AppInput& input);

// The request record of a call the dispatcher has already read once and found sound.
template <class T>
T request_of(const Call& call) {
  auto argument = json::parse(std::get<JsonArgs>(call.payload).text);
  return std::move(json::read_request<T>(*argument)).value();
}

// The channel the page opened under `key` for a call the dispatcher has already read once.
inline Channel channel_of(const TaskInput& input, std::string_view key) {
  auto argument = json::parse(std::get<JsonArgs>(input.call.payload).text);
  return Channel(input.host, *channel_number(argument->as_object().find(key)->as_string()));
}

// A job is a copyable function, the busy guard is not: the job takes it out of this holder
// first thing, so the flag is free again before the job's answer is sent.
using SharedGuard = std::shared_ptr<BusyGuard>;
inline SharedGuard share(BusyGuard guard) { return std::make_shared<BusyGuard>(std::move(guard)); }
inline BusyGuard take(const SharedGuard& held) { return std::move(*held); }

inline void gated(const Hooks& hooks, std::string_view command) {
  if (hooks.gated) hooks.gated(command);
}

template <class T>
Answer json_answer(AppResult<T> result) {
  if (!result.ok()) return std::move(result).error();
  return JsonReply{json::write_text(*result)};
}
inline Answer bytes_answer(AppResult<Bytes> result) {
  if (!result.ok()) return std::move(result).error();
  return std::make_shared<const Bytes>(std::move(result).value());
}
inline Answer bytes_answer(AppResult<SharedBytes> result) {
  if (!result.ok()) return std::move(result).error();
  return std::move(result).value();
}

// The application's status, the cancel of the running operation, the close and the update exit.
std::optional<Answer> app_status(const AppInput& input);
std::optional<Answer> cancel_job(const AppInput& input);
std::optional<Answer> close_app(const AppInput& input);
std::optional<Answer> approve_update_exit(const AppInput& input);
std::optional<Answer> cancel_update_exit(const AppInput& input);
std::optional<Answer> restart_after_update(const AppInput& input);

// Recording, import and analysis.
Task import_audio(const TaskInput& input);
Task preview_audio(const TaskInput& input);
Task original_audio(const TaskInput& input);
Task corrected_audio(const TaskInput& input);
Task analyse_audio(const TaskInput& input);
Task folded_pitch(const TaskInput& input);

// What the commands that read one vocal's analysis look up before their job: the vocal whose
// analysis slot holds the id, that analysis, and the recording it was made from.
struct VocalInputs {
  std::shared_ptr<const PitchAnalysis> analysis;
  std::shared_ptr<const AudioAsset> recording;
  AudioState vocal;
};
AppResult<VocalInputs> analysis_inputs(const AudioState& state, std::string_view analysis_id);

// The vocal's automatic phrase moves for the settings, kept per vocal under the recording's id
// and the quantization settings, so edits that change neither skip the quantization pass.
AppResult<std::vector<TimingMove>> automatic_moves_cached(const TuningSettings& settings,
                                                         const AudioAsset& recording,
                                                         const AudioState& vocal);

// Correction, note timing, levels and the note preview.
Task tune_audio(const TaskInput& input);
Task resolve_note_timing(const TaskInput& input);
Task note_levels(const TaskInput& input);
Task preview_note(const TaskInput& input);

// Harmony voices: the native voice of a vocal's corrected lead, and an imported voice moved to
// follow the chords.
Task render_harmony(const TaskInput& input);
Task render_imported_harmony(const TaskInput& input);

// Voice conversion: the connected model folder, its jobs and their cancel.
std::optional<Answer> rvc_status(const AppInput& input);
std::optional<Answer> configure_rvc(const AppInput& input);
std::optional<Answer> cancel_rvc(const AppInput& input);
Task rvc_harmony(const TaskInput& input);

// VST3 plugins: the catalog, chain renders, the single plugin and the live streams.
Task vst3_plugins(const TaskInput& input);
Task vst3_chain_render(const TaskInput& input);
Task vst3_chain_audio(const TaskInput& input);
Task vst3_audio(const TaskInput& input);
Task vst3_edit(const TaskInput& input);
Task vst3_stream_open(const TaskInput& input);
Task vst3_stream_graph(const TaskInput& input);
Task vst3_stream_editor(const TaskInput& input);
Task vst3_stream_process(const TaskInput& input);
Task vst3_stream_snapshot(const TaskInput& input);
Task vst3_stream_close(const TaskInput& input);

// Exports.
Task export_audio(const TaskInput& input);
Task write_export(const TaskInput& input);

// Sessions, extra singers, the staged backing and imported harmony files.
Task import_vocal_track(const TaskInput& input);
Task import_harmony_file(const TaskInput& input);
Task prepare_session(const TaskInput& input);
Task save_session(const TaskInput& input);
Answer stage_backing(const AudioState& state, Call& call);
Answer remove_vocal_track(const AudioState& state, Call& call);
Answer activate_session(const AudioState& state, Call& call);
Answer prepared_backing(const AudioState& state, Call& call);
Answer harmony_file_audio(const AudioState& state, Call& call);

}  // namespace pelmora::commands

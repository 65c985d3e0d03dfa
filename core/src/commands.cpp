/*
 * Routes named commands from the page to their handlers and turns whatever happens into an answer.
 * A single table says how each command takes its input, which body runs it and which error stands
 * for a job that throws. dispatch looks up the entry, checks the input, then either runs a
 * synchronous body in place or asks a task maker for an immediate answer or a job, which goes to
 * the pool or to a thread of its own. Shutdown works through shared flags: close raises them, and
 * close_and_wait also waits for the running work.
 */
#include "commands.hpp"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <exception>
#include <memory>
#include <utility>
#include <variant>

#include "json/node.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "records/error_json.hpp"
#include "commands_tasks.hpp"
#include "records/requests_codec.hpp"
#include "records/rvc_codec.hpp"
#include "records/session_codec.hpp"
#include "records/vst3_codec.hpp"
#include "vst3/messages.hpp"
#include "vst3_chain/messages.hpp"

namespace pelmora::commands {
namespace {

constexpr std::string_view REQUEST_KEY = "request";

// Which part of the application a command belongs to, for the sentence a command of a
// feature that is not built answers with.
struct Feature {
  std::string_view sentence;
};
// Entries refer to these objects by address and built compares those addresses, so a feature is
// identified by the object itself and not by its sentence.
constexpr Feature IMPORT{"Audio import is not part of this build yet."};
constexpr Feature ANALYSIS{"Pitch analysis is not part of this build yet."};
constexpr Feature TUNING{"Pitch correction is not part of this build yet."};
constexpr Feature PLAYBACK{"Playing back recordings and renders is not part of this build yet."};
constexpr Feature EXPORT{"Exporting audio is not part of this build yet."};
constexpr Feature SESSIONS{"Session files and extra singers are not part of this build yet."};
constexpr Feature HARMONY{"Harmony voices are not part of this build yet."};
constexpr Feature VOICE_CONVERSION{"Voice conversion is not part of this build yet."};
constexpr Feature PLUGINS{"VST3 plugins are not part of this build yet."};

// Reads the value of "request" as the command's record; the reader's text on failure.
using RequestReader = std::optional<std::string> (*)(const json::Value& request);

// Runs the full record reader only to learn whether it accepts the value: the record is dropped,
// and the reader's message comes back on failure.
template <class T>
std::optional<std::string> read_as(const json::Value& request) {
  // The argument object around the request is the outermost nesting level.
  auto read = json::Codec<T>::read(json::Node(request), 2);
  if (read.ok()) return std::nullopt;
  return std::move(read).error().message;
}

// What a job that cannot finish answers.
enum class OnFailure {
  Internal,   // the internal error under the command's name
  SessionIo,  // the session's io error
  Vst3Chain,  // the plugin chain's io error
  Vst3,       // the single plugin's io error
  Vst3Stream, // the live stream's connection error
};

// One row of the command table. A synchronous command is run from sync and an asynchronous one
// from make; the field that does not match the kind is never run. A row with a null feature must
// have a body, because the not-built answer reads the feature's sentence. A channel is checked
// only on rows that take a request, since read_input returns early for the others.
struct Entry {
  CommandInfo info;
  const Feature* feature;  // null for the commands this build answers itself
  OnFailure on_failure;
  RequestReader reader = nullptr;  // null: only the presence of "request" is checked
  TaskMaker make = nullptr;        // an asynchronous command's body; null: not built
  std::variant<std::monostate, SyncBody, AppBody> sync = {};  // a synchronous one's; empty: not built
  std::string_view channel = {};   // the named argument of a channel the page opens for the call
  bool own_thread = false;         // the job runs on a thread of its own, never on the pool
};

const std::vector<Entry>& entries() {
  using K = Kind;
  using I = Input;
  using F = OnFailure;
  // Fields are given by position, so {} fills sync or channel wherever a later field is needed:
  // render_harmony skips sync to name its stats channel, and rvc_harmony skips both to reach
  // own_thread. A synchronous handler's signature decides whether it is held as a SyncBody or an
  // AppBody. The table is built once and never changes, so jobs can keep pointers to its rows.
  static const std::vector<Entry> table = {
      {{"app_status", K::Sync, I::None}, nullptr, F::Internal, nullptr, nullptr, app_status},
      {{"cancel_job", K::Sync, I::None}, nullptr, F::Internal, nullptr, nullptr, cancel_job},
      {{"close_app", K::Sync, I::None}, nullptr, F::Internal, nullptr, nullptr, close_app},
      {{"approve_update_exit", K::Sync, I::None}, nullptr, F::Internal, nullptr, nullptr, approve_update_exit},
      {{"cancel_update_exit", K::Sync, I::None}, nullptr, F::Internal, nullptr, nullptr, cancel_update_exit},
      {{"restart_after_update", K::Sync, I::None}, nullptr, F::Internal, nullptr, nullptr, restart_after_update},
      {{"stage_backing", K::Sync, I::Raw}, &SESSIONS, F::Internal, nullptr, nullptr, stage_backing},
      {{"remove_vocal_track", K::Sync, I::Request}, &SESSIONS, F::Internal, read_as<VocalIdRequest>, nullptr, remove_vocal_track},
      {{"activate_session", K::Sync, I::Request}, &SESSIONS, F::Internal, read_as<TicketRequest>, nullptr, activate_session},
      {{"prepared_backing", K::Sync, I::Request}, &SESSIONS, F::Internal, read_as<TicketRequest>, nullptr, prepared_backing},
      {{"harmony_file_audio", K::Sync, I::Request}, &HARMONY, F::Internal, read_as<FileIdRequest>, nullptr, harmony_file_audio},
      {{"cancel_rvc", K::Sync, I::Request}, &VOICE_CONVERSION, F::Internal, read_as<rvc::CancelRequest>, nullptr, cancel_rvc},
      {{"configure_rvc", K::Sync, I::Request}, &VOICE_CONVERSION, F::Internal, read_as<rvc::ConfigureRequest>, nullptr, configure_rvc},
      {{"rvc_status", K::Sync, I::None}, &VOICE_CONVERSION, F::Internal, nullptr, nullptr, rvc_status},
      {{"import_audio", K::Async, I::Request}, &IMPORT, F::Internal, read_as<ImportRequest>, import_audio},
      {{"preview_audio", K::Async, I::Request}, &IMPORT, F::Internal, read_as<ImportRequest>, preview_audio},
      {{"original_audio", K::Async, I::Request}, &PLAYBACK, F::Internal, read_as<AnalyseRequest>, original_audio},
      {{"analyse_audio", K::Async, I::Request}, &ANALYSIS, F::Internal, read_as<AnalyseRequest>, analyse_audio},
      {{"folded_pitch", K::Async, I::Request}, &ANALYSIS, F::Internal, read_as<PitchRequest>, folded_pitch},
      {{"tune_audio", K::Async, I::Request}, &TUNING, F::Internal, read_as<TuneRequest>, tune_audio},
      {{"corrected_audio", K::Async, I::Request}, &PLAYBACK, F::Internal, read_as<RenderRequest>, corrected_audio},
      {{"resolve_note_timing", K::Async, I::Request}, &TUNING, F::Internal, read_as<TuneRequest>, resolve_note_timing},
      {{"note_levels", K::Async, I::Request}, &TUNING, F::Internal, read_as<TuneRequest>, note_levels},
      {{"preview_note", K::Async, I::Request}, &TUNING, F::Internal, read_as<NotePreviewRequest>, preview_note},
      {{"render_harmony", K::Async, I::Request}, &HARMONY, F::Internal, read_as<HarmonyRenderRequest>, render_harmony, {}, "stats"},
      {{"render_imported_harmony", K::Async, I::Raw}, &HARMONY, F::Internal, nullptr, render_imported_harmony},
      {{"rvc_harmony", K::Async, I::Raw}, &VOICE_CONVERSION, F::Internal, nullptr, rvc_harmony, {}, {}, true},
      {{"import_vocal_track", K::Async, I::Request}, &SESSIONS, F::Internal, read_as<ImportVocalRequest>, import_vocal_track},
      {{"import_harmony_file", K::Async, I::Request}, &HARMONY, F::SessionIo, read_as<HarmonyFileRequest>, import_harmony_file},
      {{"export_audio", K::Async, I::Request}, &EXPORT, F::Internal, read_as<ExportRequest>, export_audio},
      {{"write_export", K::Async, I::Raw}, &EXPORT, F::Internal, nullptr, write_export},
      {{"prepare_session", K::Async, I::Request}, &SESSIONS, F::SessionIo, read_as<PathRequest>, prepare_session},
      {{"save_session", K::Async, I::Request}, &SESSIONS, F::SessionIo, read_as<SaveRequest>, save_session},
      {{"vst3_plugins", K::Async, I::Request}, &PLUGINS, F::Vst3Chain, read_as<vst3::CatalogRequest>, vst3_plugins, {}, {}, true},
      {{"vst3_chain_audio", K::Async, I::Request}, &PLUGINS, F::Vst3Chain, read_as<vst3::ChainAudioRequest>, vst3_chain_audio, {}, {}, true},
      {{"vst3_chain_render", K::Async, I::Raw}, &PLUGINS, F::Vst3Chain, nullptr, vst3_chain_render, {}, {}, true},
      {{"vst3_audio", K::Async, I::Request}, &PLUGINS, F::Vst3, read_as<vst3::Request>, vst3_audio, {}, {}, true},
      {{"vst3_edit", K::Async, I::Request}, &PLUGINS, F::Vst3, read_as<vst3::Request>, vst3_edit, {}, {}, true},
      {{"vst3_stream_open", K::Async, I::Request}, &PLUGINS, F::Vst3Stream, read_as<vst3::OpenRequest>, vst3_stream_open},
      {{"vst3_stream_graph", K::Async, I::Request}, &PLUGINS, F::Vst3Stream, read_as<vst3::GraphRequest>, vst3_stream_graph, {}, {}, true},
      {{"vst3_stream_close", K::Async, I::Request}, &PLUGINS, F::Vst3Stream, read_as<vst3::IdRequest>, vst3_stream_close},
      {{"vst3_stream_snapshot", K::Async, I::Request}, &PLUGINS, F::Vst3Stream, read_as<vst3::IdRequest>, vst3_stream_snapshot},
      {{"vst3_stream_editor", K::Async, I::Request}, &PLUGINS, F::Vst3Stream, read_as<vst3::EditorRequest>, vst3_stream_editor, {}, {}, true},
      {{"vst3_stream_process", K::Async, I::Raw}, &PLUGINS, F::Vst3Stream, nullptr, vst3_stream_process},
  };
  return table;
}

const Entry* find_entry(std::string_view name) {
  const auto& table = entries();
  const auto found = std::find_if(table.begin(), table.end(),
                                  [&](const Entry& e) { return e.info.name == name; });
  return found == table.end() ? nullptr : &*found;
}

std::string backquoted(std::string_view text) {
  std::string out = "`";
  out.append(text);
  out += '`';
  return out;
}

// Reads the input as the shell would before any work runs: the rejection text when the
// call cannot reach the command.
std::optional<std::string> read_input(const Entry& entry, const Call& call) {
  const CommandInfo& info = entry.info;
  // Raw commands and those without input pass unchecked, so their bodies receive the payload as it
  // arrived.
  if (info.input != Input::Request) return std::nullopt;
  const auto* args = std::get_if<JsonArgs>(&call.payload);
  if (args == nullptr) return bytes_payload_text(info.name, REQUEST_KEY);
  auto parsed = json::parse(args->text);
  if (!parsed.ok()) return invalid_args_text(info.name, REQUEST_KEY, parsed.error().message);
  // The kind is tested before as_object, so a valid JSON text such as a bare number is rejected
  // here with its own message.
  if (parsed->kind() != json::Value::Kind::Object) {
    return invalid_args_text(info.name, REQUEST_KEY, "expected an argument object");
  }
  const json::Value* request = parsed->as_object().find(REQUEST_KEY);
  if (request == nullptr) return missing_key_text(info.name, REQUEST_KEY);
  if (entry.reader != nullptr) {
    if (auto error = entry.reader(*request)) {
      return invalid_args_text(info.name, REQUEST_KEY, *error);
    }
  }
  if (!entry.channel.empty()) {
    const json::Value* channel = parsed->as_object().find(entry.channel);
    if (channel == nullptr) return missing_key_text(info.name, entry.channel);
    // The test is for a parsed number being present, not for its value, so channel 0 is accepted.
    if (channel->kind() != json::Value::Kind::String || !channel_number(channel->as_string())) {
      return invalid_args_text(info.name, entry.channel, "expected a channel the page opened");
    }
  }
  return std::nullopt;
}

// Needs an entry with a feature. The callers get here only when the row has no body, and the rows
// without a feature all have one.
AppError not_built(const Entry& entry) {
  return AppError::make(ErrorCode::NotImplemented, entry.info.name, entry.feature->sentence);
}

// Gives the answer for a body that threw, using only the entry, since the exception is caught
// without being examined. The plugin kinds add the same stopped text to their own error, while
// Internal leaves the switch and reports the command's name.
AppError job_failure(const Entry& entry) {
  constexpr std::string_view STOPPED = "the job stopped before it could answer";
  switch (entry.on_failure) {
    case OnFailure::SessionIo: return sessions::session_io_error();
    case OnFailure::Vst3Chain: return AppError::make(ErrorCode::Io, vst3_chain::OPERATION, std::string(vst3_chain::FAILED_PREFIX) + std::string(STOPPED));
    case OnFailure::Vst3: return AppError::make(ErrorCode::Io, vst3::OPERATION, std::string(vst3::FAILED_PREFIX) + std::string(STOPPED));
    case OnFailure::Vst3Stream: return vst3_stream::vst3_stream_error(STOPPED);
    case OnFailure::Internal: break;
  }
  return AppError::internal(entry.info.name);
}

// The job boundary: nothing that happens inside a job escapes it.
Answer run_job(const Entry& entry, const Job& job) {
  try {
    return job();
  } catch (...) {
    return job_failure(entry);
  }
}

// A synchronous command where the call arrives (the main thread), under the same boundary:
// running out of memory copying a large reply is an error there too.
std::optional<Answer> run_sync(const Entry& entry, const AppInput& app, Call& call) {
  // An AppBody also gets the host and the dispatcher through its input, while a SyncBody gets just
  // the state and the call. The variant holds one of them at most, so the order of the two tests
  // does not matter. When the returned optional is empty, dispatch does not call respond.
  try {
    if (const auto* body = std::get_if<AppBody>(&entry.sync)) return (*body)(app);
    if (const auto* body = std::get_if<SyncBody>(&entry.sync)) return (*body)(app.state, call);
  } catch (...) {
    return job_failure(entry);
  }
  return not_built(entry);
}

// The task part of an asynchronous command, under the same boundary.
Task start_task(const Entry& entry, const TaskInput& input) {
  // The maker runs on the calling thread and only prepares the work. It can settle the call at
  // once by returning an Answer, as the two error paths here do, or return a Job for dispatch to
  // run elsewhere.
  if (entry.make == nullptr) return Answer(not_built(entry));
  try {
    return entry.make(input);
  } catch (...) {
    return Answer(job_failure(entry));
  }
}

// A feature counts as built only when each of its rows has a body of either kind, so one missing
// handler turns the whole feature off in the report. A feature that no row refers to would count
// as built.
bool built(const Feature& feature) {
  return std::all_of(entries().begin(), entries().end(), [&](const Entry& entry) {
    return entry.feature != &feature || entry.make != nullptr || entry.sync.index() != 0;
  });
}

}  // namespace

// Accepts the prefix followed by decimal digits and nothing else. After the prefix, 12 gives 12,
// while 12x stops at the x and is refused because the end is not reached. Signs, an empty number
// and values above 64 bits are refused too.
std::optional<std::uint64_t> channel_number(std::string_view argument) {
  if (!argument.starts_with(CHANNEL_PREFIX)) return std::nullopt;
  const std::string_view digits = argument.substr(CHANNEL_PREFIX.size());
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

// fetch_add hands out the old count in one atomic step, so two threads sending at once get
// different sequence numbers, even if their messages reach the host in the other order.
void Channel::send(std::string message_json) const {
  host_->send_channel(number_, sent_->fetch_add(1), std::move(message_json));
}

// Copies the public part of each row, in table order, on the first call and hands out the same
// vector afterwards.
const std::vector<CommandInfo>& command_table() {
  static const std::vector<CommandInfo> table = [] {
    std::vector<CommandInfo> infos;
    for (const auto& entry : entries()) infos.push_back(entry.info);
    return infos;
  }();
  return table;
}

// The pointer leads into the private table, not into the vector from command_table, so the two
// must not be compared by address. It stays valid while the program runs, and an unknown name
// gives null.
const CommandInfo* find_command(std::string_view name) {
  const Entry* entry = find_entry(name);
  return entry == nullptr ? nullptr : &entry->info;
}

std::string unknown_command_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

std::string missing_key_text(std::string_view name, std::string_view key) {
  return "command " + std::string(name) + " missing required key " + std::string(key);
}

std::string bytes_payload_text(std::string_view name, std::string_view key) {
  return "command " + std::string(name) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

// For example: invalid args `request` for command `save_session`: expected an argument object.
std::string invalid_args_text(std::string_view name, std::string_view key,
                              std::string_view reader_error) {
  return "invalid args " + backquoted(key) + " for command " + backquoted(name) + ": " +
         std::string(reader_error);
}

// The values are given by position, so their order must match the fields of ImplementedFeatures.
// Session, harmony, voice conversion and plugin commands are not reported here.
ImplementedFeatures implemented_features() {
  return ImplementedFeatures{built(IMPORT), built(ANALYSIS), built(TUNING), built(PLAYBACK),
                             built(EXPORT)};
}

std::string error_text(const AppError& error) {
  return json::write_text(json::to_value(error));
}

// Counts the detached threads that are still running, so that shutdown can wait for them without
// keeping their handles. It is held by shared pointer, and each thread has its own copy, so the
// mutex and condition outlive the dispatcher if a thread does. The count may be touched only under
// the mutex.
struct Dispatcher::OwnThreads {
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t running = 0;
};

Dispatcher::Dispatcher(AudioState state, Host& host, JobPool& pool, Hooks hooks)
    : state_(std::move(state)), host_(host), pool_(pool), hooks_(std::move(hooks)),
      own_threads_(std::make_shared<OwnThreads>()) {}

// Returns false only for an unknown name, and then respond has not been called, so the caller must
// answer. With true the call has been taken over, even if it was rejected, and the answer may come
// later from another thread. The input is checked before any body or task maker runs.
bool Dispatcher::dispatch(Call call, Respond respond) {
  const Entry* entry = find_entry(call.name);
  if (entry == nullptr) return false;
  if (auto rejection = read_input(*entry, call)) {
    respond(Rejection{std::move(*rejection)});
    return true;
  }
  if (entry->info.kind == Kind::Sync) {
    if (auto answer = run_sync(*entry, AppInput{state_, host_, *this, call}, call)) respond(std::move(*answer));
    return true;
  }
  Task task = start_task(*entry, TaskInput{state_, call, hooks_, host_, rvc_, plugins_, closed_});
  // An immediate answer is sent from the calling thread, so commands that are not built and makers
  // that fail never take up a worker.
  if (auto* answer = std::get_if<Answer>(&task)) {
    respond(std::move(*answer));
    return true;
  }
  if (entry->own_thread) {
    // The count goes up before the thread exists, so close_and_wait cannot see zero while a job is
    // about to start. A thread that finishes quickly waits for this lock before it lowers the
    // count.
    std::lock_guard count(own_threads_->mutex);
    ++own_threads_->running;
    std::thread([entry, job = std::move(std::get<Job>(task)), respond = std::move(respond), threads = own_threads_] {
      // The answer is delivered before the count drops, so a shutdown that waits for zero also
      // waits for the respond call to return.
      respond(run_job(*entry, job));
      std::lock_guard done(threads->mutex);
      --threads->running;
      threads->ended.notify_all();
    }).detach();
    return true;
  }
  // One job on the pool; nothing that happens inside it may escape the job boundary.
  pool_.submit([entry, job = std::move(std::get<Job>(task)), respond = std::move(respond),
                closed = closed_] {
    // A job that was still queued when the application closed answers as cancelled without
    // starting its work.
    if (closed->load()) return respond(AppError::cancelled());
    respond(run_job(*entry, job));
  });
  return true;
}

// Only raises the flags and returns without waiting. The closed flag goes first: a worker freed by
// the cancellation then finds it already set when it takes the next queued job, where the other
// order could let that job start.
void Dispatcher::close() {
  closed_->store(true);
  state_.cancelled->store(true);
}

// Raises the flags first so that running jobs can stop early, then stops the pool, then waits for
// the threads outside it. It must not be called from a job on its own thread: that thread lowers
// the count only after its job has returned, so the wait would never end.
void Dispatcher::close_and_wait() {
  close();
  rvc::cancel_all_jobs(rvc_);
  pool_.stop([this] { state_.cancelled->store(true); });
  std::unique_lock wait(own_threads_->mutex);
  // The condition is checked before sleeping, so this returns at once when no such thread is
  // running.
  own_threads_->ended.wait(wait, [this] { return own_threads_->running == 0; });
}

}  // namespace pelmora::commands

// The plugin commands: the catalog, the offline chain renders, the single-plugin render and
// edit, and the live stream commands. Every job that waits for the helper runs on a thread of
// its own (see the command table), never on the fixed pool that export renders need.

#include <cstdlib>

#include "commands_tasks.hpp"
#include "json/writer.hpp"
#include "records/vst3_codec.hpp"
#include "vst3_chain/graph.hpp"
#include "vst3_chain/messages.hpp"

namespace pelmora::commands {
namespace {

// Called where the call arrives, so the job owns its copy of the folders and does not go back to
// the host for them when it runs.
vst3::PluginPlaces places_of(const TaskInput& input) {
  vst3::PluginPlaces places;
  places.resources = input.host.folders().resources;
  places.config = input.host.folders().config;
  // With HOME unset, home keeps its default: getenv then returns null, which must not be turned
  // into a string.
  if (const char* home = std::getenv("HOME")) places.home = home;
  // Shares the flag rather than reading it now, so a job that is already running can still see the
  // application close.
  places.closing = input.closed;
  return places;
}

// The jobs below call this in their capture lists, so the JSON is parsed before the job exists and
// the job carries a finished record instead of a reference to the call.
template <class T>
T request(const TaskInput& input) {
  return request_of<T>(input.call);
}

// Moves the bytes out of the call, so it works once per call. Null means the payload is not raw
// bytes; an empty body still gives a non-null pointer. The bytes are shared because a Job must be
// copyable, and its copies then hold one buffer between them.
std::shared_ptr<const Bytes> take_body(const TaskInput& input) {
  auto* raw = std::get_if<Bytes>(&input.call.payload);
  return raw == nullptr ? nullptr : std::make_shared<const Bytes>(std::move(*raw));
}

Answer null_answer(AppResult<void> result) {
  if (!result.ok()) return std::move(result).error();
  return JsonReply{"null"};
}

}  // namespace

Task vst3_plugins(const TaskInput& input) {
  // A request that leaves refresh out counts as false.
  return Job([places = places_of(input), catalog = input.plugins.catalog,
              refresh = request<vst3::CatalogRequest>(input).refresh.value_or(false)]() -> Answer {
    auto entries = vst3_chain::scan_plugin_catalog(places, catalog, refresh);
    if (!entries.ok()) return std::move(entries).error();
    // The reply lists each entry's info alone; whatever else the scan returned with it is dropped
    // here.
    std::vector<vst3::PluginInfo> infos;
    for (auto& entry : *entries) infos.push_back(std::move(entry.info));
    return JsonReply{json::write_text(infos)};
  });
}

Task vst3_chain_render(const TaskInput& input) {
  auto body = take_body(input);
  // Refused at once, without starting a job, when the call carried JSON instead of audio bytes.
  if (!body) return Answer(AppError::make(ErrorCode::InvalidInput, vst3_chain::OPERATION, vst3_chain::EXPECTED_AUDIO));
  return Job([places = places_of(input), plugins = input.plugins, body]() -> Answer {
    return bytes_answer(vst3_chain::vst3_chain_render(places, plugins.catalog, plugins.jobs, *body));
  });
}

Task vst3_chain_audio(const TaskInput& input) {
  // The chain arrives as a JSON request, not as raw bytes, so the job also takes the audio state
  // along.
  return Job([places = places_of(input), audio = input.state, plugins = input.plugins,
              request = request<vst3::ChainAudioRequest>(input)]() -> Answer {
    return bytes_answer(vst3_chain::vst3_chain_audio_job(places, audio, plugins.catalog, plugins.jobs, request));
  });
}

Task vst3_audio(const TaskInput& input) {
  return Job([places = places_of(input), audio = input.state, vst = input.plugins.vst,
              request = request<vst3::Request>(input)]() -> Answer {
    return bytes_answer(vst3::vst3_audio_job(places, audio, vst, request));
  });
}

Task vst3_edit(const TaskInput& input) {
  return Job([places = places_of(input), audio = input.state, vst = input.plugins.vst,
              request = request<vst3::Request>(input)]() -> Answer {
    auto edited = vst3::vst3_edit_job(places, audio, vst, request);
    if (!edited.ok()) return std::move(edited).error();
    // A successful edit may still hold no value, and that answers null. The first dereference
    // opens the result, the second reaches the text, so this check must come before the line that
    // writes it.
    if (!*edited) return JsonReply{"null"};
    std::string text;
    json::append_string(text, **edited);
    return JsonReply{std::move(text)};
  });
}

// The input is not read: the job's whole answer is the refusal.
Task vst3_stream_open(const TaskInput&) {
  return Job([]() -> Answer { return vst3_stream::vst3_stream_open_refusal(); });
}

Task vst3_stream_graph(const TaskInput& input) {
  return Job([places = places_of(input), plugins = input.plugins,
              request = request<vst3::GraphRequest>(input)]() -> Answer {
    auto report = vst3_stream::stream_graph(places, plugins.catalog, plugins.streams, request);
    if (!report.ok()) return std::move(report).error();
    return JsonReply{vst3_stream::graph_report_text(*report)};
  });
}

Task vst3_stream_editor(const TaskInput& input) {
  // Needs neither the folders nor the catalog: it works on the shared stream states alone.
  return Job([streams = input.plugins.streams, request = request<vst3::EditorRequest>(input)]() -> Answer {
    auto state = vst3_stream::stream_editor(streams, request);
    if (!state.ok()) return std::move(state).error();
    std::string text;
    json::append_string(text, *state);
    return JsonReply{std::move(text)};
  });
}

Task vst3_stream_process(const TaskInput& input) {
  auto body = take_body(input);
  // As in the chain render, a call without raw bytes is answered before any job is made.
  if (!body) return Answer(AppError::make(ErrorCode::InvalidInput, vst3_stream::OPERATION, vst3_stream::EXPECTED_BINARY));
  return Job([streams = input.plugins.streams, body]() -> Answer {
    return bytes_answer(vst3_stream::stream_process(streams, *body));
  });
}

Task vst3_stream_snapshot(const TaskInput& input) {
  return Job([streams = input.plugins.streams, request = request<vst3::IdRequest>(input)]() -> Answer {
    auto states = vst3_stream::stream_snapshot(streams, request);
    if (!states.ok()) return std::move(states).error();
    // Builds one JSON object with slots as keys and their states as string values: slot "a" with
    // state "x" becomes the member "a": "x". With no slots the object is empty, not null.
    std::string text;
    json::Writer out(text);
    out.begin_object();
    for (const auto& [slot, state] : *states) {
      out.key(slot);
      out.string(state);
    }
    out.end_object();
    return JsonReply{std::move(text)};
  });
}

// Closing kills and waits for a host process in the command itself, without a job.
Task vst3_stream_close(const TaskInput& input) {
  // The answer is complete when this returns, so nothing is captured and the call's references are
  // still valid throughout.
  return Answer(null_answer(vst3_stream::stream_close(input.plugins.streams, request<vst3::IdRequest>(input))));
}

}  // namespace pelmora::commands

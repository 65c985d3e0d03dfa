// The voice-conversion commands: the connected model folder, a conversion on a thread of its
// own (it may wait an hour for the worker), and the cancel of a job by its id.

#include "commands_tasks.hpp"
#include "records/rvc_codec.hpp"
#include "rvc/job.hpp"
#include "rvc/state.hpp"

namespace pelmora::commands {

// There are three outcomes: an error, null when the look-up succeeds but finds no model, and
// otherwise the model's details.
std::optional<Answer> rvc_status(const AppInput& input) {
  auto status = rvc::rvc_status(input.host.folders().data);
  if (!status.ok()) return Answer(std::move(status).error());
  if (!status.value()) return JsonReply{"null"};
  return JsonReply{rvc::model_info_json(**status)};
}

std::optional<Answer> configure_rvc(const AppInput& input) {
  const auto& state = input.dispatcher.rvc();
  // The callback borrows state by reference, which holds because configure_rvc is called and
  // finished within this function; no job keeps it.
  auto info = rvc::configure_rvc(input.host.folders().data, request_of<rvc::ConfigureRequest>(input.call),
                                 [&](const std::filesystem::path& folder) { return rvc::folder_was_chosen(state, folder); });
  if (!info.ok()) return Answer(std::move(info).error());
  return JsonReply{rvc::model_info_json(*info)};
}

std::optional<Answer> cancel_rvc(const AppInput& input) {
  auto cancelled = rvc::cancel_rvc(input.dispatcher.rvc(), request_of<rvc::CancelRequest>(input.call));
  if (!cancelled.ok()) return Answer(std::move(cancelled).error());
  return JsonReply{"null"};
}

Task rvc_harmony(const TaskInput& input) {
  std::optional<Bytes> body;
  // A call without raw bytes leaves body unset instead of failing here, so rvc_harmony gets a null
  // pointer and decides the answer.
  if (auto* raw = std::get_if<Bytes>(&input.call.payload)) body = std::move(*raw);
  // The job keeps this plain pointer for its progress events, so the host must outlive every
  // running conversion.
  Host* host = &input.host;
  rvc::RvcApp app{host->folders().data, host->folders().cache,
                  [host](std::string payload) { host->emit_event("rvc-progress", std::move(payload)); }};
  // The body sits behind a shared pointer so that copying the job does not copy the audio.
  return Job([app = std::move(app), body = std::make_shared<std::optional<Bytes>>(std::move(body)),
              headers = input.call.headers, state = input.rvc]() -> Answer {
    // An empty body still passes a valid pointer to zero bytes; only an absent one passes null.
    return bytes_answer(rvc::rvc_harmony(app, *body ? &**body : nullptr, headers, state));
  });
}

}  // namespace pelmora::commands

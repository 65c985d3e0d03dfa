// The commands about the application itself: its status, the cancel of the running operation,
// the guarded close and the steps of the update exit. They run where the call arrives.

#include "commands_tasks.hpp"
#include "json/writer.hpp"
#include "records/requests_codec.hpp"

namespace pelmora::commands {

std::optional<Answer> app_status(const AppInput&) {
  return JsonReply{json::write_text(AppStatus{std::string(APP_VERSION), implemented_features()})};
}

std::optional<Answer> cancel_job(const AppInput& input) {
  // A cancel ends the operation running now and none after it; with nothing running it
  // would stay set for whatever came next.
  if (input.state.busy->load()) input.state.cancelled->store(true);
  return JsonReply{"null"};
}

std::optional<Answer> close_app(const AppInput& input) {
  input.state.exit_approved->store(true);
  input.dispatcher.close();
  input.host.request_exit(0);
  return JsonReply{"null"};
}

std::optional<Answer> approve_update_exit(const AppInput& input) {
  rvc::cancel_all_jobs(input.dispatcher.rvc());
  return JsonReply{"null"};
}

std::optional<Answer> cancel_update_exit(const AppInput& input) {
  input.state.exit_approved->store(false);
  return JsonReply{"null"};
}

std::optional<Answer> restart_after_update(const AppInput& input) {
  rvc::cancel_all_jobs(input.dispatcher.rvc());
  input.state.exit_approved->store(true);
  if (input.host.restart()) {
    input.dispatcher.close();
    return std::nullopt;  // the process is replaced: no answer
  }
  return Rejection{"The application cannot restart itself here."};
}

}  // namespace pelmora::commands

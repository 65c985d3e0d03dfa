/*
 * Routes page calls whose names carry the shell prefix to the file dialogs or the updater.
 * Arguments are checked once here, so the handlers can rely on getting a JSON object.
 */
#include "shell/facilities.hpp"

#include "json/reader.hpp"
#include "shell/dialogs.hpp"
#include "shell/updater.hpp"

namespace pelmora::shell {

namespace {
constexpr std::string_view PREFIX = "shell:";
}

bool is_facility(std::string_view name) { return name.starts_with(PREFIX); }

void run_facility(Shell& shell, commands::Call call, commands::Respond respond) {
  const auto* args = std::get_if<commands::JsonArgs>(&call.payload);
  auto options = args != nullptr ? json::parse(args->text) : AppResult<json::Value>(json::Value());
  // A raw-body call has no JSON arguments and is rejected just like unparsable text or a
  // non-object such as an array.
  if (args == nullptr || !options.ok() || options->kind() != json::Value::Kind::Object) {
    respond(commands::Rejection{"invalid args for command `" + call.name + "`"});
    return;
  }
  const std::string_view name = call.name;
  if (name == "shell:dialog.open") return show_file_dialog(shell, DialogKind::Open, *options, respond);
  if (name == "shell:dialog.save") return show_file_dialog(shell, DialogKind::Save, *options, respond);
  // "shell:updater.check" is passed on as "check"; a false result falls through to the
  // unknown-command rejection.
  if (name.starts_with("shell:updater.") &&
      run_updater_call(shell, name.substr(std::string_view("shell:updater.").size()), *options,
                       respond)) {
    return;
  }
  respond(commands::Rejection{commands::unknown_command_text(name)});
}

}  // namespace pelmora::shell

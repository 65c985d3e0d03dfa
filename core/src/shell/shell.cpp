/*
 * Carries messages from the core to the page and controls how the program exits or restarts. The
 * free functions touch the view directly and belong on the main thread, while ShellHost's
 * emit_event and send_channel copy their data and post to the main loop first. Both kinds of
 * message end in call_page, which drops them when there is no view. Exit goes through
 * request_exit, which asks the page first if it can answer.
 */
#include "shell/shell.hpp"

#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "error_line.hpp"
#include "shell/updater.hpp"


// POSIX leaves it to the program to declare this; restart passes it on to the new process.
extern char** environ;

namespace pelmora::shell {

Shell::Shell() = default;
Shell::~Shell() = default;

commands::Hooks Shell::held_operation_hooks() {
  // Set before the first command arrives and never changed after.
  return {[this](std::string_view command) {
            // Holds the thread of the named command until the cancel flag is set, looking every 10
            // ms. Other commands pass at once, as do all when no name is set.
            if (automation_held_operation.empty() || command != automation_held_operation) return;
            while (!state.cancelled->load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
          },
          {}};
}

namespace {

void call_page(Shell& shell, GVariant* arguments) {
  if (shell.view == nullptr) return;
  // The payload travels as an argument of a fixed function body, never as script text.
  webkit_web_view_call_async_javascript_function(
      shell.view, "window.__PELMORA__.receive(kind, target, index, payload);", -1, arguments,
      nullptr, nullptr, nullptr, nullptr, nullptr);
}

GVariant* page_message(std::string_view kind, std::string_view target, std::uint64_t index,
                       std::string_view payload_json) {
  GVariantBuilder builder;
  // WebKit makes each entry a variable of the function body, so the keys must match the names used
  // in call_page.
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "kind",
                        g_variant_new_string(std::string(kind).c_str()));
  g_variant_builder_add(&builder, "{sv}", "target",
                        g_variant_new_string(std::string(target).c_str()));
  // JavaScript numbers are doubles, so an index is exact up to 2^53.
  g_variant_builder_add(&builder, "{sv}", "index", g_variant_new_double(double(index)));
  g_variant_builder_add(&builder, "{sv}", "payload",
                        g_variant_new_string(std::string(payload_json).c_str()));
  return g_variant_builder_end(&builder);
}

}  // namespace

void emit_event(Shell& shell, std::string_view event, std::string_view payload_json) {
  // Events are not numbered, so their index is 0.
  call_page(shell, page_message("event", event, 0, payload_json));
}

void send_channel(Shell& shell, std::uint64_t channel, std::uint64_t index,
                  std::string_view payload_json) {
  // The channel number travels as text because it shares the target field with event names.
  call_page(shell, page_message("channel", std::to_string(channel), index, payload_json));
}

bool page_can_answer(const Shell& shell) {
  return shell.view != nullptr && shell.web_process_alive && shell.page_loaded;
}

void request_exit(Shell& shell, int code) {
  // Quits at once when exit is already approved or the page cannot answer, since waiting for a
  // dead or unloaded page would never end. Otherwise the page is asked and this returns with the
  // program still running.
  if (shell.state.exit_approved->load() || !page_can_answer(shell)) {
    shell.exit_code = code;
    g_application_quit(G_APPLICATION(shell.app));
    return;
  }
  emit_event(shell, "session-close-requested", "null");
}

const commands::AppFolders& ShellHost::folders() const { return shell_.folders; }

// The shell:: prefix is needed because the member's name hides the free function.
void ShellHost::request_exit(int code) { shell::request_exit(shell_, code); }

// Queued on the main loop in the order they come, where each call's answer is queued too
// (schemes.cpp): a job's messages reach the page before its answer. Dropped once the loop ends.
void ShellHost::emit_event(std::string_view name, std::string value_json) {
  // The work may run after the caller has returned, so it owns its strings instead of keeping the
  // view.
  shell_.main_loop->post([shell = &shell_, name = std::string(name), value = std::move(value_json)] {
    shell::emit_event(*shell, name, value);
  });
}

void ShellHost::send_channel(std::uint64_t channel, std::uint64_t index, std::string message_json) {
  shell_.main_loop->post([shell = &shell_, channel, index, message = std::move(message_json)] {
    shell::send_channel(*shell, channel, index, message);
  });
}

bool ShellHost::restart() {
  // posix_spawn needs a null-terminated array of mutable pointers. They point into command_line,
  // which must stay unchanged until the call returns.
  std::vector<char*> argv;
  for (auto& arg : shell_.command_line) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  // An empty path is reported as a failure without trying to spawn.
  if (shell_.executable.empty() ||
      posix_spawn(&child, shell_.executable.c_str(), nullptr, nullptr, argv.data(), environ) !=
          0) {
    write_error_line("the program could not be started again");
  }
  shell_.exit_code = 0;
  g_application_quit(G_APPLICATION(shell_.app));
  return true;
}

}  // namespace pelmora::shell

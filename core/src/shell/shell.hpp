#pragma once
// The running desktop application: its window, web view and the core it fronts. Everything
// here runs on the GTK main thread.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands.hpp"
#include "jobs.hpp"
#include "shell/context.hpp"
#include "shell/main_loop.hpp"
#include "state.hpp"

namespace pelmora::shell {

class Updater;
struct Shell;

// The dispatcher's view of the shell.
class ShellHost : public commands::Host {
 public:
  explicit ShellHost(Shell& shell) : shell_(shell) {}
  void request_exit(int code) override;
  bool restart() override;
  const commands::AppFolders& folders() const override;
  void emit_event(std::string_view name, std::string value_json) override;
  void send_channel(std::uint64_t channel, std::uint64_t index, std::string message_json) override;

 private:
  Shell& shell_;
};

struct Shell {
  Shell();
  ~Shell();

  // A test can hold one operation at its start, after its busy gate, until it is cancelled:
  // it then catches the operation running however fast this machine would finish it.
  commands::Hooks held_operation_hooks();

  AppContext context;
  std::shared_ptr<MainLoopGate> main_loop = std::make_shared<MainLoopGate>();
  AudioState state = AudioState::fresh();
  JobPool pool{JobPool::default_threads()};
  ShellHost host{*this};
  commands::Dispatcher dispatcher{state, host, pool, held_operation_hooks()};
  std::unique_ptr<Updater> updater;

  GtkApplication* app = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* web_context = nullptr;
  std::vector<std::string> command_line;  // for the restart after an update
  std::string executable;                 // resolved at start: an update replaces the file
  commands::AppFolders folders;
  bool automation = false;
  std::string automation_open_answer;  // automation only: what every open-a-file dialog answers
  std::string automation_save_folder;  // automation only: where every save dialog saves, by its default name
  std::string automation_folder_answer;  // automation only: what every choose-a-folder dialog answers
  std::string automation_held_operation;  // automation only: waits at its start until cancelled
  bool page_loaded = false;
  bool web_process_alive = true;
  int exit_code = 0;
};

// Sends an event to every listener of the page; the payload is JSON text.
void emit_event(Shell& shell, std::string_view event, std::string_view payload_json);
// Sends message `index` (0, 1, …) of a page channel; the page delivers them in order.
void send_channel(Shell& shell, std::uint64_t channel, std::uint64_t index,
                  std::string_view payload_json);

// An exit request from any source: proceeds when the page approved it (or cannot answer),
// otherwise is prevented and answered with `session-close-requested`.
void request_exit(Shell& shell, int code);
// Whether the page can take part in the close flow; if not, closing must not be prevented.
bool page_can_answer(const Shell& shell);

}  // namespace pelmora::shell

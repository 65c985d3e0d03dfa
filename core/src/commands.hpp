#pragma once
// The command dispatcher: the one door from the page to the core. It knows every command
// name, reads the arguments as the shell would, runs the synchronous commands in place and
// hands the asynchronous ones to the job pool. It includes nothing of GTK, so the desktop
// shell, the headless runner and the tests drive the same code.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "jobs.hpp"
#include "plugin_states.hpp"
#include "records/error.hpp"
#include "records/requests.hpp"
#include "rvc/state.hpp"
#include "sessions/container.hpp"
#include "state.hpp"

namespace pelmora::commands {

using Bytes = std::vector<std::uint8_t>;
using Headers = std::map<std::string, std::string>;

// The named-arguments object of a JSON call, as the JSON text the page sent.
struct JsonArgs {
  std::string text;
};

struct Call {
  std::string name;
  std::variant<JsonArgs, Bytes> payload;
  Headers headers;  // lower-case names; only raw-body commands read them
};

struct JsonReply {
  std::string text;
};
// A refusal worded by the shell itself (unknown name, unreadable argument): plain text,
// never an AppError.
struct Rejection {
  std::string text;
};
// Bytes answers are shared and never changed: a stored recording or render is answered
// without a copy, and the buffer lives until the shell has handed the last byte on.
using Answer = std::variant<JsonReply, SharedBytes, AppError, Rejection>;

// Called exactly once per dispatched call; for an asynchronous command on a pool thread.
using Respond = std::function<void(Answer)>;

// Where the application keeps its files.
struct AppFolders {
  std::string data;       // per-user data
  std::string cache;      // per-user cache
  std::string resources;  // shipped beside the executable
  std::string config;     // per-user settings; empty when unknown
};

// What the dispatcher needs of the application around it.
class Host {
 public:
  virtual ~Host() = default;
  virtual const AppFolders& folders() const = 0;
  // Both of these may be called from any thread, also while the application ends; they queue
  // the message for the page and return without waiting for the main loop. What one thread
  // sends reaches the page in that order and before any answer that thread gives afterwards.
  // An event to every listener of the page; `value_json` is its payload.
  virtual void emit_event(std::string_view name, std::string value_json) = 0;
  // Message `index` (0, 1, …) of the page's channel `channel`.
  virtual void send_channel(std::uint64_t channel, std::uint64_t index, std::string message_json) = 0;
  // Asks the event loop to end with this exit code; the exit request passes the exit guard.
  virtual void request_exit(int code) = 0;
  // Starts the program again and ends this process: true. False where no restart is
  // possible (the headless runner).
  virtual bool restart() = 0;
};

// Test points inside the jobs. `gated` is called by a job of a busy-taking command once it
// holds the busy flag and before its work, with the command's name; a test that waits there
// holds an operation running for as long as it needs.
// `session_write` is told where a session save's write stands.
struct Hooks {
  std::function<void(std::string_view command)> gated;
  sessions::WriteProbe session_write;
};

// How the page names a channel it opened for a call, as an argument's value: the prefix and
// the channel's number.
inline constexpr std::string_view CHANNEL_PREFIX = "__CHANNEL__:";
std::optional<std::uint64_t> channel_number(std::string_view argument);

// A channel the page opened for one call: every message goes out numbered, so the page hands
// them on in the order they were sent, whichever way they travel.
class Channel {
 public:
  Channel(Host& host, std::uint64_t number) : host_(&host), number_(number) {}
  void send(std::string message_json) const;

 private:
  Host* host_;
  std::uint64_t number_;
  std::shared_ptr<std::atomic<std::uint64_t>> sent_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

enum class Kind { Sync, Async };

// How a command receives its input.
enum class Input {
  None,     // no named argument; any sent is ignored
  Request,  // one named argument "request"
  Raw,      // a raw body (with its request headers)
};

struct CommandInfo {
  std::string_view name;
  Kind kind;
  Input input;
};

// The 44 commands, in the order of the command table.
const std::vector<CommandInfo>& command_table();
const CommandInfo* find_command(std::string_view name);

// The shell's rejection texts.
std::string unknown_command_text(std::string_view name);
std::string missing_key_text(std::string_view name, std::string_view key);
std::string bytes_payload_text(std::string_view name, std::string_view key);
std::string invalid_args_text(std::string_view name, std::string_view key,
                              std::string_view reader_error);

// The features app_status reports, each true only when its commands are built.
ImplementedFeatures implemented_features();

// The rejection object the page receives for an AppError.
std::string error_text(const AppError& error);

class Dispatcher {
 public:
  Dispatcher(AudioState state, Host& host, JobPool& pool, Hooks hooks = {});

  // Returns false when the name is none of the 44 (the caller answers the unknown-command
  // rejection); otherwise `respond` is called exactly once, now or from the job pool.
  bool dispatch(Call call, Respond respond);

  // The application is ending: the running operation is cancelled, and every job that has
  // not started answers cancelled without doing its work. Returns at once.
  void close();
  // close(), then waits until every job has ended; nothing runs after it returns.
  void close_and_wait();

  // The voice-conversion state: its jobs, worker and the folders the user picked.
  const rvc::RvcState& rvc() const { return rvc_; }

 private:
  struct OwnThreads;
  AudioState state_;
  Host& host_;
  JobPool& pool_;
  Hooks hooks_;
  std::shared_ptr<std::atomic<bool>> closed_ = std::make_shared<std::atomic<bool>>(false);
  rvc::RvcState rvc_ = rvc::RvcState::fresh();
  PluginStates plugins_;
  // Jobs that may wait far longer than a pool thread should be held run on threads of their own.
  std::shared_ptr<OwnThreads> own_threads_;
};

}  // namespace pelmora::commands

// pelmora-invoke: runs commands against one in-process core without a window.
// Reads JSON lines from standard input, each
//   {"command": name, "args": {..}, "bodyFile": path, "headers": {..}, "saveBytes": path}
// (all but "command" optional; "bodyFile" sends the file as a raw body), runs them in order
// through the same dispatcher and job pool as the desktop app, and prints one JSON line per
// input line: {"ok": reply}, {"ok": {"bytes": length}}, {"error": AppError} or
// {"rejected": text}. Exits 0 at the end of input. A body file must be a regular file (a
// folder, FIFO or device is refused, never waited on), and "saveBytes" never replaces a file.
// An argument "__CHANNEL__:N" opens channel N for the call, as the page's bridge does. What the
// core pushes to the page is printed as a line of its own when it is sent, so before the answer
// of the call that sent it: {"event": name, "payload": value} and
// {"channel": N, "index": i, "message": value}.

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <mutex>
#include <span>
#include <string>

#include "commands.hpp"
#include "error_line.hpp"
#include "file_read.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "shell/folders.hpp"
#include "vst3/helper.hpp"

namespace pelmora::commands {
namespace {

std::string line_of(std::string_view key, std::string_view raw_json) {
  std::string out = "{";
  json::append_string(out, key);
  out += ':';
  out.append(raw_json);
  out += '}';
  return out;
}

// Standard output is the page: answers come from the main thread, pushed messages from the
// jobs' threads, each line whole.
class RunnerHost : public Host {
 public:
  RunnerHost()
      : folders_(shell::app_folders([](const char* name) -> const char* { return std::getenv(name); },
                                    executable())) {}
  const AppFolders& folders() const override { return folders_; }
  void request_exit(int) override {}  // the runner ends at the end of its input
  bool restart() override { return false; }
  void emit_event(std::string_view name, std::string value_json) override {
    std::string line = "{\"event\":";
    json::append_string(line, name);
    print(line + ",\"payload\":" + value_json + "}");
  }
  void send_channel(std::uint64_t channel, std::uint64_t index, std::string message_json) override {
    print("{\"channel\":" + std::to_string(channel) + ",\"index\":" + std::to_string(index) +
          ",\"message\":" + message_json + "}");
  }

  void print(const std::string& line) {
    std::lock_guard lock(out_);
    std::cout << line << '\n' << std::flush;
  }

 private:
  static std::string executable() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
  }
  AppFolders folders_;
  std::mutex out_;
};

std::string rejected(std::string_view text) {
  std::string quoted;
  json::append_string(quoted, text);
  return line_of("rejected", quoted);
}

const json::Value* member(const json::Value& object, std::string_view key) {
  return object.as_object().find(key);
}

std::optional<std::string> text_member(const json::Value& object, std::string_view key) {
  const json::Value* value = member(object, key);
  if (value == nullptr || value->kind() != json::Value::Kind::String) return std::nullopt;
  return value->as_string();
}

// Opened without blocking and read only when it proves to be a regular file.
std::optional<Bytes> read_body(const std::string& path) {
  auto file = file_read::File::open(path);
  if (!file) return std::nullopt;
  const auto info = file->info();
  if (!info || !info->regular) return std::nullopt;
  Bytes bytes(info->length);
  std::size_t total = 0;
  for (;;) {
    if (total == bytes.size()) bytes.resize(bytes.size() + 65536);
    const auto n = file->read(std::span(bytes).subspan(total));
    if (!n) return std::nullopt;
    if (*n == 0) break;
    total += *n;
  }
  bytes.resize(total);
  return bytes;
}

// Creates the file (never replacing one, nor following a link) and writes all of `bytes`;
// a failed write removes what it created.
bool save_new(const std::string& path, const Bytes& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    at += static_cast<std::size_t>(wrote);
  }
  const bool saved = ::close(fd) == 0 && at == bytes.size();
  if (!saved) ::unlink(path.c_str());
  return saved;
}

std::string run_line(Dispatcher& dispatcher, const std::string& line) {
  auto parsed = json::parse(line);
  if (!parsed.ok() || parsed->kind() != json::Value::Kind::Object) {
    return rejected("The input line is not a JSON object.");
  }
  const auto& input = *parsed;
  auto name = text_member(input, "command");
  if (!name) return rejected("The input line has no \"command\" text.");

  Call call{*name, JsonArgs{"{}"}, {}};
  if (const json::Value* args = member(input, "args")) call.payload = JsonArgs{json::write_text(*args)};
  if (auto body_file = text_member(input, "bodyFile")) {
    auto body = read_body(*body_file);
    if (!body) return rejected("The body file " + *body_file + " is not a readable regular file.");
    call.payload = std::move(*body);
  }
  if (const json::Value* headers = member(input, "headers");
      headers != nullptr && headers->kind() == json::Value::Kind::Object) {
    for (const auto& header : headers->as_object()) {
      if (header.value.kind() != json::Value::Kind::String) continue;
      std::string key = header.key;
      std::transform(key.begin(), key.end(), key.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      call.headers[key] = header.value.as_string();
    }
  }

  std::promise<Answer> promise;
  auto future = promise.get_future();
  if (!dispatcher.dispatch(std::move(call),
                           [&promise](Answer answer) { promise.set_value(std::move(answer)); })) {
    return rejected(unknown_command_text(*name));
  }
  Answer answer = future.get();
  if (auto* reply = std::get_if<JsonReply>(&answer)) return line_of("ok", reply->text);
  if (auto* error = std::get_if<AppError>(&answer)) return line_of("error", error_text(*error));
  if (auto* rejection = std::get_if<Rejection>(&answer)) return rejected(rejection->text);
  const auto& bytes = *std::get<SharedBytes>(answer);
  if (auto save = text_member(input, "saveBytes"); save && !save_new(*save, bytes)) {
    return rejected("The reply could not be saved to " + *save + " (an existing file is never replaced).");
  }
  return line_of("ok", "{\"bytes\":" + std::to_string(bytes.size()) + "}");
}

// Crash tests only: the runner kills itself at the named stage of a session save, as a power
// cut or a crash there would end it.
sessions::WriteProbe kill_at(std::string_view stage) {
  using sessions::WriteStage;
  const std::pair<std::string_view, WriteStage> names[] = {
      {"temporary", WriteStage::Temporary}, {"mid-section", WriteStage::MidSection},
      {"flushed", WriteStage::Flushed}, {"moved", WriteStage::Moved}};
  for (const auto& [name, named] : names) {
    if (name == stage) {
      return [named](WriteStage reached) {
        if (reached == named) ::raise(SIGKILL);
      };
    }
  }
  return {};
}

}  // namespace
}  // namespace pelmora::commands

int main(int argc, char** argv) {
  GOptionContext* options = g_option_context_new(nullptr);
  g_option_context_set_summary(
      options,
      "Reads one JSON command per line on standard input, each\n"
      "  {\"command\": name, \"args\": {..}, \"bodyFile\": path, \"headers\": {..}, \"saveBytes\": path}\n"
      "and prints one JSON answer line for each: {\"ok\": ..}, {\"error\": ..} or {\"rejected\": ..},\n"
      "after the lines of the events and channel messages the call sent: {\"event\": ..} or {\"channel\": ..}.");
  gboolean rvc_any_folder = FALSE;
  const GOptionEntry entries[] = {
      {"rvc-any-folder", 0, 0, G_OPTION_ARG_NONE, &rvc_any_folder,
       "Tests only: configure_rvc takes any folder, as if the user had picked it in the folder dialog", nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
  g_option_context_add_main_entries(options, entries, nullptr);
  GError* error = nullptr;
  const bool parsed = g_option_context_parse(options, &argc, &argv, &error);
  g_option_context_free(options);
  if (!parsed || argc > 1) {
    pelmora::write_error_line(parsed ? "takes no arguments (see --help)" : error->message, "pelmora-invoke");
    if (error != nullptr) g_error_free(error);
    return 2;
  }
  using namespace pelmora;
  vst3::remove_stale_job_folders();  // as the app's start does
  JobPool pool(JobPool::default_threads());
  commands::RunnerHost host;
  commands::Hooks hooks;
  if (const char* stage = std::getenv("PELMORA_KILL_AT_SAVE_STAGE")) {
    hooks.session_write = commands::kill_at(stage);
  }
  commands::Dispatcher dispatcher(AudioState::fresh(), host, pool, std::move(hooks));
  dispatcher.rvc().any_folder->store(rvc_any_folder);
  std::string line;
  while (std::getline(std::cin, line)) {
    host.print(commands::run_line(dispatcher, line));
  }
  return 0;
}

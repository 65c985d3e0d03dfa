/*
 * Runs pelmora-invoke as a child and exchanges lines with it over its standard input and output.
 * call sends one line and reads until a line that is an answer, setting event and channel lines
 * aside in pushed_; bytes read beyond that line wait in pending_ for the next answer. finish
 * closes the child's input and waits for it to exit, and the destructor does the same if no one
 * has. The free functions build request lines and pick values out of answers.
 */
#include "support/invoke_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "json/reader.hpp"
#include "json/writer.hpp"

extern char** environ;

namespace pelmora::test_support {
namespace {

// Long enough for a voice-conversion worker to start its runtime on a machine loaded many
// times over (it once took more than 30 s at load 60).
constexpr int ANSWER_TIMEOUT_MS = 120000;

// An event or channel line; every other line answers a call.
bool is_pushed(const std::string& line) {
  auto parsed = json::parse(line);
  // Text that is not a JSON object counts as an answer, so the caller gets to see it.
  if (!parsed.ok() || parsed->kind() != json::Value::Kind::Object) return false;
  const auto& object = parsed->as_object();
  return object.find("event") != nullptr || object.find("channel") != nullptr;
}

}  // namespace

std::string executable_folder() {
  // The link names the running binary, so the result does not depend on the working directory.
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

InvokeProcess::InvokeProcess(const std::vector<std::string>& environment, const std::vector<std::string>& arguments,
                             const std::vector<std::string>& launcher) {
  int in[2];
  int out[2];
  // Close-on-exec keeps the parent's pipe ends out of the child, while the copies made on 0 and 1
  // below survive. A child holding the write end of its own input would never see it end, and
  // finish would wait forever.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const std::string program = executable_folder() + "/pelmora-invoke";
  // The pointers refer to strings owned by the caller or by this function, which outlive the
  // spawn. With a launcher, its first word is what gets started and the program becomes one of its
  // arguments.
  std::vector<char*> argv;
  for (const auto& word : launcher) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> env;
  // A variable given here replaces the test's own: the first entry of a name is the one read.
  const auto overridden = [&](std::string_view entry) {
    return std::any_of(environment.begin(), environment.end(), [&](const std::string& given) {
      // The name keeps its equals sign, so a given PATH=/x replaces PATH but not PATH_EXTRA.
      const auto name = given.substr(0, given.find('=') + 1);
      return entry.starts_with(name);
    });
  };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!overridden(*entry)) env.push_back(*entry);
  }
  for (const auto& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
  env.push_back(nullptr);
  const int spawned = posix_spawnp(&pid_, argv.front(), &actions, nullptr, argv.data(), env.data());
  // The parent gives up its copies of the child's ends, started or not; while it held the write
  // end, reading would block after the child's exit instead of reporting the end.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  to_child_ = in[1];
  from_child_ = out[0];
  if (spawned != 0) throw std::runtime_error("pelmora-invoke did not start");
}

InvokeProcess::~InvokeProcess() {
  finish();
  if (from_child_ >= 0) ::close(from_child_);
}

std::string InvokeProcess::call(const std::string& line) {
  send(line);
  return answer();
}

void InvokeProcess::send(const std::string& line) {
  const std::string sent = line + "\n";
  // A pipe may take only part of a long line, so writing resumes where the last write stopped.
  for (std::size_t at = 0; at < sent.size();) {
    const ssize_t wrote = ::write(to_child_, sent.data() + at, sent.size() - at);
    if (wrote <= 0) throw std::runtime_error("pelmora-invoke stopped reading");
    at += static_cast<std::size_t>(wrote);
  }
}

std::string InvokeProcess::answer() {
  // pushed_ therefore holds only the lines that came ahead of the latest answer.
  pushed_.clear();
  for (;;) {
    // Buffered text is searched before waiting, since one read can bring several lines and poll
    // knows nothing of bytes already taken.
    if (const auto end = pending_.find('\n'); end != std::string::npos) {
      std::string printed = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!is_pushed(printed)) return printed;
      pushed_.push_back(std::move(printed));
      continue;
    }
    // A runner that stops answering fails the test instead of holding it until CTest's limit.
    pollfd ready{from_child_, POLLIN, 0};
    // The limit applies to each wait, so arriving output starts it afresh. Killing the child lets
    // the later waitpid in finish return.
    if (::poll(&ready, 1, ANSWER_TIMEOUT_MS) == 0) {
      ::kill(pid_, SIGKILL);
      throw std::runtime_error("pelmora-invoke did not answer within 120 s");
    }
    char buffer[65536];
    const ssize_t got = ::read(from_child_, buffer, sizeof buffer);
    if (got <= 0) throw std::runtime_error("pelmora-invoke ended without an answer");
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

int InvokeProcess::finish() {
  // A second call, such as the destructor's after an explicit finish, must not close or wait
  // again.
  if (pid_ < 0) return -1;
  ::close(to_child_);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  // This is the raw wait status, not the exit code: an exit with 3 comes back as 768.
  return status;
}

std::string json_string(std::string_view text) {
  std::string out;
  json::append_string(out, text);
  return out;
}

std::string request_line(std::string_view command, const std::string& request, const std::string& more) {
  // request and more are inserted as raw JSON, and more lands after args, so it must start with a
  // comma if not empty. Command x with request {} gives {"command":"x","args":{"request":{}}}.
  return R"({"command":)" + json_string(command) + R"(,"args":{"request":)" + request + "}" + more + "}";
}

std::optional<json::Value> ok_value(const std::string& line) {
  auto parsed = json::parse(line);
  if (!parsed.ok() || parsed->kind() != json::Value::Kind::Object) return std::nullopt;
  const json::Value* ok = parsed->as_object().find("ok");
  if (ok == nullptr) return std::nullopt;
  // Returned by value, because ok points into parsed, which ends with this function.
  return *ok;
}

// A missing key, a value that is no string and an empty string all give "", so callers can't tell
// them apart.
std::string text_at(const json::Value& object, std::string_view key) {
  if (object.kind() != json::Value::Kind::Object) return "";
  const json::Value* value = object.as_object().find(key);
  return value != nullptr && value->kind() == json::Value::Kind::String ? value->as_string() : "";
}

}  // namespace pelmora::test_support

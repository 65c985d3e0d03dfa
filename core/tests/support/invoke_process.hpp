#pragma once
// The headless command runner as a child process, driven one JSON line at a time, so a test or
// a benchmark can build each request from the answers before it.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace pelmora::test_support {

class InvokeProcess {
 public:
  // Starts pelmora-invoke from the folder of the running executable (the build tree), with
  // these "NAME=value" entries added to its environment (replacing the test's own of the same
  // name) and these switches; under the launcher's words when given (a tracer and its own
  // switches, found on PATH), so a test can watch every call the runner makes.
  explicit InvokeProcess(const std::vector<std::string>& environment = {},
                         const std::vector<std::string>& arguments = {},
                         const std::vector<std::string>& launcher = {});
  ~InvokeProcess();  // closes its input and waits for it to exit
  InvokeProcess(const InvokeProcess&) = delete;
  InvokeProcess& operator=(const InvokeProcess&) = delete;

  // Sends one line and answers the one answer line printed for it (without the newline).
  std::string call(const std::string& line);
  // The two halves of a call, so that several runners can be sent their lines before any
  // answer is read: they then work at the same time.
  void send(const std::string& line);
  std::string answer();
  // The event and channel lines printed before the last call's answer, in order.
  const std::vector<std::string>& pushed() const { return pushed_; }
  // Closes the runner's input and answers its exit status.
  int finish();
  pid_t pid() const { return pid_; }  // the launcher's, when there is one

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string pending_;
  std::vector<std::string> pushed_;
};

// The folder of the running executable.
std::string executable_folder();

// Building input lines and reading answer lines.
std::string json_string(std::string_view text);
// {"command": command, "args": {"request": request}} with more members appended (",..." text).
std::string request_line(std::string_view command, const std::string& request,
                         const std::string& more = "");
// The value under "ok" of an answer line; nothing for any other answer.
std::optional<json::Value> ok_value(const std::string& line);
// The text member of an object; empty when absent.
std::string text_at(const json::Value& object, std::string_view key);

}  // namespace pelmora::test_support

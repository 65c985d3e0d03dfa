#pragma once
// The headless command runner as a child process, driven one JSON line at a time, so a test or
// a benchmark can build each request from the answers before it.

#include <string>
#include <sys/types.h>

namespace pelmora::test_support {

class InvokeProcess {
 public:
  // Starts pelmora-invoke from the folder of the running executable (the build tree).
  InvokeProcess();
  ~InvokeProcess();  // closes its input and waits for it to exit
  InvokeProcess(const InvokeProcess&) = delete;
  InvokeProcess& operator=(const InvokeProcess&) = delete;

  // Sends one line and answers the one line printed for it (without the newline).
  std::string call(const std::string& line);
  // Closes the runner's input and answers its exit status.
  int finish();

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string pending_;
};

// The folder of the running executable.
std::string executable_folder();

}  // namespace pelmora::test_support

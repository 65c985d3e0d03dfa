// The plugin host helper lives no longer than the core that started it: killed while a plugin
// hangs in the helper, the core takes the helper with it, and the core's next start removes the
// job folder the killed run left.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/invoke_process.hpp"
#include "support/plugin_host.hpp"
#include "support/temp_dir.hpp"

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace test_support;

// A child of `parent` running the helper, from /proc; nothing when there is none yet.
std::optional<pid_t> helper_child_of(pid_t parent) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && line.substr(open + 1, close - open - 1) == "quillmere") return std::stoi(name);
  }
  return std::nullopt;
}

// Waits for a child of this process to end, at most `bound`; past it the child is killed.
bool ends_within(pid_t child, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(child, nullptr, WNOHANG) == child) return true;
    std::this_thread::sleep_for(10ms);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return false;
}

std::vector<std::string> job_folders(const std::string& temporary) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(temporary)) {
    if (entry.path().filename().string().starts_with("pelmora-vst3-")) names.push_back(entry.path().filename());
  }
  return names;
}

TEST(HelperLifetime, AHelperWhoseCoreIsGoneAlreadyEndsBeforeLoadingAPlugin) {
  TempDir folder("quillmere-orphan");
  // This test process is the helper's parent, so any other id names a core that has ended.
  HelperProcess helper({"scan", folder.path() + "/scan.jsonl", test_bundle_path(TEST_SLEEP)}, "/dev/null",
                       {"QUILLMERE_PARENT=" + std::to_string(::getppid())});
  const HelperExit exit = helper.wait(20s);  // the bundle would hold it for ten minutes
  ASSERT_TRUE(exit.exited);
  EXPECT_NE(exit.status, 0);
  EXPECT_FALSE(fs::exists(folder.path() + "/scan.jsonl")) << "it began a scan";
}

TEST(HelperLifetime, KillingTheCoreEndsTheHangingHelperAndTheNextStartRemovesItsJobFolder) {
  // The helper, orphaned by the kill, becomes this process's child, so its end can be awaited.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  ::signal(SIGPIPE, SIG_IGN);  // a killed runner's input is a closed pipe
  TempDir root("helper-lifetime");
  fs::create_directories(root.path() + "/home/.vst3");
  fs::create_directories(root.path() + "/tmp");
  fs::create_directory_symlink(test_bundle_path(TEST_SLEEP), root.path() + "/home/.vst3/" + TEST_SLEEP.bundle);
  const std::vector<std::string> environment{"HOME=" + root.path() + "/home",
                                             "XDG_CONFIG_HOME=" + root.path() + "/config",
                                             "TMPDIR=" + root.path() + "/tmp"};

  std::optional<pid_t> helper;
  {
    InvokeProcess core(environment);
    std::thread scanning([&] {
      try {
        core.call(R"({"command":"vst3_plugins","args":{"request":{"refresh":true}}})");
      } catch (const std::runtime_error&) {
        // the kill came first
      }
    });
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!(helper = helper_child_of(core.pid())) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    ::kill(core.pid(), SIGKILL);
    scanning.join();
    core.finish();
  }
  ASSERT_TRUE(helper) << "the core never started the helper";
  EXPECT_TRUE(ends_within(*helper, 20s)) << "the helper outlived its core";
  ASSERT_EQ(job_folders(root.path() + "/tmp").size(), 1u);

  InvokeProcess next(environment);
  ASSERT_TRUE(ok_value(next.call(R"({"command":"app_status","args":{}})")));
  EXPECT_TRUE(job_folders(root.path() + "/tmp").empty());
  EXPECT_EQ(next.finish(), 0);
}

}  // namespace
}  // namespace pelmora

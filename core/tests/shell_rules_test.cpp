// The shell's rules that need no window: who reaches the core through the ipc scheme, which
// switches the program takes for itself, the one version its texts show, and when the page
// paints on the CPU.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "json/reader.hpp"
#include "records/requests.hpp"
#include "shell/context.hpp"
#include "shell/ipc_gate.hpp"
#include "shell/painting.hpp"
#include "shell/switches.hpp"

namespace pelmora::shell {
namespace {

// The view and the origin outrank the method: a preflight from another origin is Forbidden, not
// Preflight. Origin and method are compared exactly, so a trailing slash or a lower-case post is
// refused.
TEST(IpcGate, OnlyTheOwnViewAtThePageOriginCallsAndOnlyByPost) {
  const commands::Headers page{{"origin", "pelmora://localhost"}, {"x-pelmora-payload", "json"}};
  struct Case {
    const char* proves;
    bool own_view;
    const char* method;
    commands::Headers headers;
    IpcGate gate;
  };
  const Case cases[] = {
      {"a POST from the page", true, "POST", page, IpcGate::Call},
      {"the CORS preflight", true, "OPTIONS", page, IpcGate::Preflight},
      {"a GET", true, "GET", page, IpcGate::MethodNotAllowed},
      {"a PUT", true, "PUT", page, IpcGate::MethodNotAllowed},
      {"a lower-case post", true, "post", page, IpcGate::MethodNotAllowed},
      {"another view", false, "POST", page, IpcGate::Forbidden},
      {"no origin", true, "POST", {}, IpcGate::Forbidden},
      {"another origin", true, "POST", {{"origin", "https://example.com"}}, IpcGate::Forbidden},
      {"the origin with a trailing slash", true, "POST", {{"origin", "pelmora://localhost/"}}, IpcGate::Forbidden},
      {"the ipc origin itself", true, "POST", {{"origin", "ipc://localhost"}}, IpcGate::Forbidden},
      {"a preflight from another origin", true, "OPTIONS", {{"origin", "null"}}, IpcGate::Forbidden},
  };
  for (const auto& c : cases) EXPECT_EQ(ipc_gate(c.own_view, c.method, c.headers), c.gate) << c.proves;
}

struct Taken {
  Switches switches;
  UpdaterSettings updater;
  std::vector<std::string> rest;
};

// Runs take_switches on args and expects no problem. The parameter is a copy because argv needs
// writable characters; pointers into it end with this call, which is why the leftovers are copied
// into strings.
Taken take(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  Taken taken;
  // A known endpoint set beforehand shows whether a switch replaced it or left it alone.
  taken.updater.endpoint = "https://updates.example/latest.json";
  const auto result = take_switches(taken.switches, taken.updater, static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(result.problem, "");
  EXPECT_EQ(result.rest.back(), nullptr);
  // Stops before the closing null pointer. Writing i + 1 < size, and not i < size - 1, keeps an
  // empty list from wrapping round to a huge count.
  for (std::size_t i = 0; i + 1 < result.rest.size(); ++i) taken.rest.emplace_back(result.rest[i]);
  return taken;
}

TEST(Switches, TestSwitchesCountOnlyUnderAutomationWhereverItStands) {
  const std::vector<std::string> test_switches = {"--updater-endpoint=https://127.0.0.1:1/latest.json",
                                                  "--updater-pubkey=a2V5", "--updater-ca=/tmp/ca.crt",
                                                  "--automation-open-answer=/tmp/take.wav",
                                                  "--automation-save-folder=/tmp/saves",
                                                  "--automation-folder-answer=/tmp/rvc",
                                                  "--automation-hold-operation=tune_audio"};
  std::vector<std::string> plain = {"pelmora"};
  plain.insert(plain.end(), test_switches.begin(), test_switches.end());
  // Without --automation the switches have no effect and stay in the leftovers, in the order they
  // were given.
  const Taken user = take(plain);
  EXPECT_FALSE(user.switches.automation);
  EXPECT_EQ(user.switches.open_answer, "");
  EXPECT_EQ(user.switches.save_folder, "");
  EXPECT_EQ(user.switches.folder_answer, "");
  EXPECT_EQ(user.switches.held_operation, "");
  EXPECT_EQ(user.updater.endpoint, "https://updates.example/latest.json");
  EXPECT_EQ(user.updater.pubkey, "");
  EXPECT_EQ(user.updater.ca_file, "");
  EXPECT_EQ(user.rest, plain) << "GTK sees them and the app ignores them";

  // Runs with --automation first and then last. In the last position the test switches come before
  // the one that allows them, so judging each switch as it is met would fail this round.
  for (const bool automation_last : {false, true}) {
    std::vector<std::string> args = {"pelmora"};
    if (!automation_last) args.emplace_back("--automation");
    args.insert(args.end(), test_switches.begin(), test_switches.end());
    // A switch that is not the program's own has to pass through even under automation, while
    // those it takes disappear from rest.
    args.emplace_back("--gtk-debug=misc");
    if (automation_last) args.emplace_back("--automation");
    const Taken test = take(args);
    EXPECT_TRUE(test.switches.automation);
    EXPECT_EQ(test.switches.open_answer, "/tmp/take.wav");
    EXPECT_EQ(test.switches.save_folder, "/tmp/saves");
    EXPECT_EQ(test.switches.folder_answer, "/tmp/rvc");
    EXPECT_EQ(test.switches.held_operation, "tune_audio");
    EXPECT_EQ(test.updater.endpoint, "https://127.0.0.1:1/latest.json");
    EXPECT_EQ(test.updater.pubkey, "a2V5");
    EXPECT_EQ(test.updater.ca_file, "/tmp/ca.crt");
    EXPECT_EQ(test.rest, (std::vector<std::string>{"pelmora", "--gtk-debug=misc"}));
  }
  // A plain argument in front of --automation neither hides it nor gets lost.
  EXPECT_EQ(take({"pelmora", "x", "--automation"}).rest, (std::vector<std::string>{"pelmora", "x"}));
}

TEST(Switches, TheUpdaterLimitsAreWholeNumbersAndOnlyAPositiveOneCounts) {
  // Default-built settings supply the expected values, so changing a default does not break these
  // rows.
  const UpdaterSettings defaults;
  struct Case {
    const char* proves;
    std::vector<std::string> args;
    std::uint64_t size_cap_bytes;
    std::uint64_t stall_seconds;
  };
  // Zero and negative values are not errors: take expects an empty problem, the limit keeps its
  // default, and the switch is still removed. In the two-argument form the 3 is removed along with
  // its switch, as rest must hold the program name alone.
  const Case cases[] = {
      {"both limits taken", {"--updater-size-cap=4096", "--updater-stall-seconds=2"}, 4096, 2},
      {"a value in the next argument", {"--updater-stall-seconds", "3"}, defaults.size_cap_bytes, 3},
      {"zero keeps the default", {"--updater-size-cap=0"}, defaults.size_cap_bytes, defaults.stall_seconds},
      {"a negative value keeps the default", {"--updater-stall-seconds=-4"}, defaults.size_cap_bytes,
       defaults.stall_seconds},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"pelmora", "--automation"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Taken taken = take(args);
    EXPECT_EQ(taken.updater.size_cap_bytes, c.size_cap_bytes) << c.proves;
    EXPECT_EQ(taken.updater.stall_seconds, c.stall_seconds) << c.proves;
    EXPECT_EQ(taken.rest, (std::vector<std::string>{"pelmora"})) << c.proves;
  }

  // A word in place of a number and a switch whose value is missing at the end do report a
  // problem. They are passed to take_switches directly because take expects none.
  for (const char* unreadable : {"--updater-size-cap=lots", "--updater-ca"}) {
    std::string program = "pelmora", automation = "--automation", arg = unreadable;
    char* argv[] = {program.data(), automation.data(), arg.data()};
    Switches switches;
    UpdaterSettings updater;
    EXPECT_NE(take_switches(switches, updater, 3, argv).problem, "") << unreadable;
  }
}

// The version is written once, in the core's project line: the page's package carries none
// that could drift from it, and the window title shows the one the app reports.
TEST(Version, ThePackageCarriesNoVersionAndTheWindowTitleShowsTheAppsOwn) {
  // If the file cannot be opened, text is empty, parsing fails and the ASSERT stops the test, so a
  // wrong path cannot pass as a package without a version.
  std::ifstream in(std::string(PELMORA_REPO_ROOT) + "/page/package.json");
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto package = json::parse(text);
  ASSERT_TRUE(package.ok());
  EXPECT_EQ(package->as_object().find("version"), nullptr);
  EXPECT_EQ(WINDOW_TITLE, "Pelmora v" + std::string(APP_VERSION) + " \u2014 Early Preview");
}

TEST(PagePolicy, OnlyThePhonePagesFilesMayCompileWebAssemblyOrFetchTheirOwn) {
  for (const char* path : {"/phone.html", "/phone/engine.wasm", "/sw-phone.js", "/assets/engine.worker-WkrtFpSa.js"}) {
    EXPECT_EQ(page_policy(path), PHONE_POLICY) << path;
  }
  // Near misses: /phone.htmlx and /phonebook/a begin like phone paths but must not count, so
  // matching on a bare prefix would be too wide. The encode worker shows that being a worker
  // script is not enough for the phone policy.
  for (const char* path : {"/index.html", "/assets/index-abc.js", "/assets/encode.worker-x.js", "/phone.htmlx", "/phonebook/a"}) {
    EXPECT_EQ(page_policy(path), CONTENT_SECURITY_POLICY) << path;
  }
  // Guards the split itself: if the ordinary policy allowed WebAssembly, a separate one would no
  // longer keep it to the phone files.
  EXPECT_EQ(CONTENT_SECURITY_POLICY.find("wasm-unsafe-eval"), std::string_view::npos);
}

// The environment a painting case sees; a function pointer cannot carry it, so it stands here.
std::map<std::string, std::string> painting_env;

// Stands in for getenv: null means unset, while an empty string means set to nothing, so the row
// with an empty value reaches the function as a set variable. The pointer holds until painting_env
// is next assigned.
const char* painting_variable(const char* name) {
  const auto found = painting_env.find(name);
  return found == painting_env.end() ? nullptr : found->second.c_str();
}

// A true answer means CPU painting still has to be turned on, which is why the row with the
// variable already at 1 expects false. The value 0 gives false even with no render node, where an
// unset variable gives true.
TEST(Painting, OnlyASoftwareOpenGLMachinePaintsOnTheCpuAndTheUsersOwnChoiceStands) {
  struct Case {
    const char* proves;
    std::map<std::string, std::string> env;
    std::vector<std::string> dri_nodes;
    bool cpu;
  };
  const std::vector<std::string> gpu{"by-path", "card0", "renderD128"};
  // Hardware is recognised by a render node such as renderD128; card0 alone counts as software.
  // LIBGL_ALWAYS_SOFTWARE set to 1 overrides the node, while 0, false and an empty value leave the
  // decision to it.
  const Case cases[] = {
      {"a GPU's render node", {}, gpu, false},
      {"no /dev/dri at all", {}, {}, true},
      {"a display card without a render node", {}, {"card0"}, true},
      {"Mesa told to render in software", {{"LIBGL_ALWAYS_SOFTWARE", "1"}}, gpu, true},
      {"Mesa's software switch off", {{"LIBGL_ALWAYS_SOFTWARE", "0"}}, gpu, false},
      {"Mesa's software switch false", {{"LIBGL_ALWAYS_SOFTWARE", "false"}}, gpu, false},
      {"Mesa's software switch empty", {{"LIBGL_ALWAYS_SOFTWARE", ""}}, gpu, false},
      {"the user's own choice of GPU painting", {{CPU_PAINTING_VARIABLE, "0"}}, {}, false},
      {"the user's own choice of CPU painting, already made", {{CPU_PAINTING_VARIABLE, "1"}}, gpu, false},
  };
  for (const auto& c : cases) {
    // Has to be assigned before the call, because painting_variable reads this global and would
    // otherwise answer from the row before.
    painting_env = c.env;
    EXPECT_EQ(wants_cpu_painting(&painting_variable, c.dri_nodes), c.cpu) << c.proves;
  }
}

}  // namespace
}  // namespace pelmora::shell

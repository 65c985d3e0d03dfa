#include "shell/switches.hpp"

#include <algorithm>
#include <string_view>

namespace pelmora::shell {
namespace {

constexpr std::string_view AUTOMATION_SWITCH = "--automation";
constexpr std::string_view OPEN_ANSWER_SWITCH = "--automation-open-answer=";

// Whether `arg` is one of the updater's test switches; stores its value when it is.
bool take_test_updater_switch(UpdaterSettings& settings, std::string_view arg) {
  struct Switch {
    std::string_view prefix;
    std::string UpdaterSettings::*member;
  };
  static const Switch switches[] = {
      {"--updater-endpoint=", &UpdaterSettings::endpoint},
      {"--updater-pubkey=", &UpdaterSettings::pubkey},
      {"--updater-ca=", &UpdaterSettings::ca_file},
  };
  for (const auto& s : switches) {
    if (arg.starts_with(s.prefix)) {
      settings.*s.member = std::string(arg.substr(s.prefix.size()));
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<char*> take_switches(Switches& switches, UpdaterSettings& updater, int argc, char** argv) {
  switches.automation = std::any_of(argv + std::min(argc, 1), argv + argc,
                                    [](const char* arg) { return arg == AUTOMATION_SWITCH; });
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i > 0 && arg == AUTOMATION_SWITCH) continue;
    if (i > 0 && switches.automation && take_test_updater_switch(updater, arg)) continue;
    if (i > 0 && switches.automation && arg.starts_with(OPEN_ANSWER_SWITCH)) {
      switches.open_answer = std::string(arg.substr(OPEN_ANSWER_SWITCH.size()));
      continue;
    }
    rest.push_back(argv[i]);
  }
  rest.push_back(nullptr);
  return rest;
}

}  // namespace pelmora::shell

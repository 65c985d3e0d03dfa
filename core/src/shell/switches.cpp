#include "shell/switches.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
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
  // The tests shrink the download's size cap and stall time so a refusal needs no huge body.
  struct Limit {
    std::string_view prefix;
    std::uint64_t UpdaterSettings::*member;
  };
  static const Limit limits[] = {
      {"--updater-size-cap=", &UpdaterSettings::size_cap_bytes},
      {"--updater-stall-seconds=", &UpdaterSettings::stall_seconds},
  };
  for (const auto& limit : limits) {
    if (arg.starts_with(limit.prefix)) {
      const std::string_view digits = arg.substr(limit.prefix.size());
      std::uint64_t value = 0;
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (error == std::errc() && end == digits.data() + digits.size() && value > 0) {
        settings.*limit.member = value;
      }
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

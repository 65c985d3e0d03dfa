#include "shell/context.hpp"

#include <charconv>

namespace pelmora::shell {

AppContext build_context() {
  AppContext context;
  context.updater.endpoint = PELMORA_UPDATE_ENDPOINT;
  context.updater.pubkey = PELMORA_UPDATE_PUBKEY;
  context.updater.require_signed_version = true;
  return context;
}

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

}  // namespace pelmora::shell

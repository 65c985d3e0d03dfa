#include "shell/context.hpp"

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
  return false;
}

}  // namespace pelmora::shell

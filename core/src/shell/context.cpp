/*
 * Fills the updater settings from build-time macros; the size cap, stall time and ca_file keep
 * their defaults.
 */
#include "shell/context.hpp"

namespace pelmora::shell {

AppContext build_context() {
  AppContext context;
  context.updater.endpoint = PELMORA_UPDATE_ENDPOINT;
  context.updater.pubkey = PELMORA_UPDATE_PUBKEY;
  context.updater.require_signed_version = true;
  return context;
}

}  // namespace pelmora::shell

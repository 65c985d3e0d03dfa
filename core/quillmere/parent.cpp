#include "parent.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "activity.hpp"
#include "vst3/helper_parent.hpp"

namespace pelmora::quillmere {

void end_with_parent() {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const char* named = std::getenv(vst3::PARENT_VARIABLE);
  if (named == nullptr) return;
  // Asked after the signal, so a core that ends from here on is caught by the signal, and one
  // that ended before shows as another parent.
  const std::string_view text(named);
  pid_t parent = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parent);
  if (error == std::errc() && end == text.data() + text.size() && ::getppid() == parent) return;
  report("The core that started the plugin host has ended.");
  ::_exit(70);
}

}  // namespace pelmora::quillmere

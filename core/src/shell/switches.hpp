#pragma once
// The program's own command-line switches, taken out before GTK sees the command line. The
// test switches point the app at a test's own updater feed or answer its open dialogs; they
// count only together with --automation (wherever it stands), so a user's command line can
// never redirect the updater.

#include <string>
#include <vector>

#include "shell/context.hpp"

namespace pelmora::shell {

struct Switches {
  bool automation = false;
  std::string open_answer;  // what every open-a-file dialog answers (automation only)
};

// Fills `switches` and, under automation, `updater`; answers the rest of argv (argv[0] first)
// followed by a null pointer, for GTK.
std::vector<char*> take_switches(Switches& switches, UpdaterSettings& updater, int argc, char** argv);

}  // namespace pelmora::shell

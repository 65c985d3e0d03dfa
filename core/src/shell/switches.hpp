#pragma once
// The program's own command-line switches, taken out before GTK sees the command line. They
// all serve automated tests: they point the app at a test's own updater feed, answer its
// open, save and folder dialogs or hold an operation until it is cancelled, and count only together with --automation (wherever it stands), so a
// user's command line can never redirect the updater. Without --automation the app reads no switch at all.

#include <string>
#include <vector>

#include "shell/context.hpp"

namespace pelmora::shell {

struct Switches {
  bool automation = false;
  std::string open_answer;  // what every open-a-file dialog answers (automation only)
  std::string save_folder;  // where every save dialog saves, under its default name (automation only)
  std::string folder_answer;  // what every choose-a-folder dialog answers (automation only)
  std::string held_operation;  // the operation that waits at its start until it is cancelled (automation only)
};

struct TakenSwitches {
  std::vector<char*> rest;  // the rest of argv for GTK, argv[0] first, then a null pointer
  std::string problem;      // why a switch could not be read; empty when all were
};

// Fills `switches` and, under automation, `updater`. Under automation "--help" lists the
// switches and ends the program.
TakenSwitches take_switches(Switches& switches, UpdaterSettings& updater, int argc, char** argv);

}  // namespace pelmora::shell

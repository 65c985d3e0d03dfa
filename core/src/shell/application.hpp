#pragma once

namespace pelmora::shell {

// Assembles the desktop application and runs its event loop; returns the exit code.
int run_application(int argc, char** argv);

}  // namespace pelmora::shell

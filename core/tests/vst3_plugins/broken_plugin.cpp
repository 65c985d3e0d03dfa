// Hand-made bundles that misbehave when loaded, for the host's and the catalog's failure paths:
// BROKEN_KIND 1 aborts on entry; 2 sleeps on entry for ten minutes.

#include <cstdlib>
#include <unistd.h>

extern "C" {
__attribute__((visibility("default"))) bool ModuleEntry(void*) {
  if (BROKEN_KIND == 1) std::abort();
  sleep(600);
  return true;
}
__attribute__((visibility("default"))) bool ModuleExit() { return true; }
__attribute__((visibility("default"))) void* GetPluginFactory() { return nullptr; }
}

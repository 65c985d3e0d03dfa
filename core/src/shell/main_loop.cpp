#include "shell/main_loop.hpp"

#include <glib.h>

namespace pelmora::shell {
namespace {

struct Posted {
  std::shared_ptr<MainLoopGate> gate;
  std::function<void()> work;
};

}  // namespace

bool MainLoopGate::post(std::function<void()> work) {
  if (g_main_context_is_owner(g_main_context_default())) {
    if (!open_) return false;
    work();
    return true;
  }
  std::lock_guard lock(mutex_);
  if (!open_) return false;
  // The main thread owns the context for as long as its loop runs, so this only queues.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* posted = static_cast<Posted*>(data);
        if (posted->gate->open()) posted->work();
        return G_SOURCE_REMOVE;
      },
      new Posted{shared_from_this(), std::move(work)},
      [](gpointer data) { delete static_cast<Posted*>(data); });
  return true;
}

void MainLoopGate::close() {
  std::lock_guard lock(mutex_);
  open_ = false;
}

}  // namespace pelmora::shell

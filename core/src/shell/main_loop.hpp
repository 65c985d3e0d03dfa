#pragma once
// Work handed to the GTK main loop from any thread. Once the loop has ended the work is
// dropped: glib would then run it on the calling thread, and nothing may reach GTK or WebKit
// from a worker.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace pelmora::shell {

class MainLoopGate : public std::enable_shared_from_this<MainLoopGate> {
 public:
  // Runs `work` on the main loop: at once when called there, else on a later turn. False once
  // the gate is closed; `work` is then destroyed unrun, on the calling thread.
  bool post(std::function<void()> work);

  // Main thread only, while the loop still owns its context (the application's shutdown);
  // work posted before and not yet run is dropped too.
  void close();
  bool open() const { return open_; }

 private:
  std::mutex mutex_;  // a post from a worker either reaches the loop before close or not at all
  std::atomic<bool> open_ = true;
};

}  // namespace pelmora::shell

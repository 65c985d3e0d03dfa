#pragma once
// A dispatcher host for tests that drive commands without a window: fixed folders, and exit
// and restart requests that do nothing.

#include "commands.hpp"

namespace pelmora::test_support {

class NoHost : public commands::Host {
 public:
  const commands::AppFolders& folders() const override { return folders_; }
  void request_exit(int) override {}
  bool restart() override { return false; }

 private:
  commands::AppFolders folders_{"/tmp/data", "/tmp/cache", "/tmp/resources"};
};

}  // namespace pelmora::test_support

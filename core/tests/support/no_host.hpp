#pragma once
// A dispatcher host for tests that drive commands without a window: fixed folders (the cache,
// resource and config folders chosen by the test, the cache empty for none), exit and restart requests that do nothing, and
// the events and channel messages meant for the page kept in the order they were sent.

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "commands.hpp"

namespace pelmora::test_support {

// One event ("event", its name) or channel message ("channel", the channel's number).
struct PageMessage {
  std::string kind;
  std::string target;
  std::uint64_t index = 0;
  std::string payload;
};

class NoHost : public commands::Host {
 public:
  explicit NoHost(std::string cache = "/tmp/cache", std::string resources = "/tmp/resources",
                  std::string config = "/tmp/config")
      : folders_{"/tmp/data", std::move(cache), std::move(resources), std::move(config)} {}

  const commands::AppFolders& folders() const override { return folders_; }
  void request_exit(int) override {}
  bool restart() override { return false; }
  void emit_event(std::string_view name, std::string value_json) override {
    keep({"event", std::string(name), 0, std::move(value_json)});
  }
  void send_channel(std::uint64_t channel, std::uint64_t index, std::string message_json) override {
    keep({"channel", std::to_string(channel), index, std::move(message_json)});
  }

  std::vector<PageMessage> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  void keep(PageMessage message) {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
  }

  commands::AppFolders folders_;
  mutable std::mutex mutex_;
  std::vector<PageMessage> messages_;
};

}  // namespace pelmora::test_support

#pragma once
// The updater client: checks the signed update feed over strict HTTPS, downloads a release
// with progress, verifies its minisign signature against the configured key, and installs
// it by replacing the program's executable. The page may check, download, install and
// release; nothing else.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "commands.hpp"
#include "json/value.hpp"
#include "shell/context.hpp"

namespace pelmora::shell {

struct Shell;

class Updater {
 public:
  using Progress = std::function<void(std::string event_json)>;

  Updater(UpdaterSettings settings, std::string current_version, std::string executable);
  ~Updater();  // stop()
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Each answers through `respond` exactly once, possibly from a thread of its own.
  void check(long timeout_ms, commands::Respond respond);
  void download(std::uint64_t rid, Progress progress, commands::Respond respond);
  void install(std::uint64_t rid, commands::Respond respond);
  void release(std::uint64_t rid, commands::Respond respond);

  // Ends the transfers under way (each fails with its error) and joins their threads, which
  // use this object; curl looks at the request about once a second.
  void stop();

 private:
  struct Release {
    std::string version;
    std::string date;
    std::string body;
    std::string url;
    std::string signature;  // the minisign signature file's text
    std::optional<std::vector<std::uint8_t>> verified;  // the downloaded, checked file
  };

  std::shared_ptr<Release> find(std::uint64_t rid);
  void start(std::function<void()> work);

  const UpdaterSettings settings_;
  const std::string current_version_;
  const std::string executable_;
  std::mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<Release>> releases_;
  std::uint64_t next_rid_ = 1;
  std::atomic<bool> stopping_ = false;
  std::vector<std::thread> threads_;
};

// Routes "check", "download", "install" and "release"; false for any other operation.
bool run_updater_call(Shell& shell, std::string_view operation, const json::Value& options,
                      commands::Respond respond);

// Newer-than for "major.minor.patch" texts (a leading "v" allowed); nothing when either is
// not such a text.
std::optional<bool> newer_version(std::string_view candidate, std::string_view current);

}  // namespace pelmora::shell

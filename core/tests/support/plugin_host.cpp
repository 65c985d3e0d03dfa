/*
 * Writes JSON graphs and plugin states, runs the helper binary as a child process with a time
 * bound, and reads WAV and text files back. The builders return JSON text that nests: a state goes
 * into a slot, slots into lanes or chains, and those into host_graph(). A HelperProcess owns its
 * child from the constructor until wait() or the destructor reaps it.
 */
#include "support/plugin_host.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "json/writer.hpp"
#include "support/base64.hpp"

extern char** environ;

namespace pelmora::test_support {
namespace {

std::string number(double value) {
  std::string out;
  json::append_float(out, value);
  return out;
}

std::string quoted(const std::string& text) {
  std::string out;
  json::append_string(out, text);
  return out;
}

// The items must already be JSON text, as they are joined without quoting; an empty list gives
// "[]".
std::string joined(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i > 0 ? "," : "") + items[i];
  return out + "]";
}

constexpr std::uint32_t STATE_MAGIC = 0x31545350;

std::uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

}  // namespace

std::string test_bundle_path(const TestBundle& bundle) {
  return std::string(PELMORA_TEST_VST3_DIR) + "/" + bundle.bundle;
}

SinglePluginHome::SinglePluginHome(const TestBundle& plugin) {
  std::string templ = "/tmp/quillmere-home-XXXXXX";
  if (mkdtemp(templ.data()) != nullptr) path_ = templ;
  const std::string module_folder = path_ + "/.vst3/Nectar 4.vst3/Contents/x86_64-linux";
  std::filesystem::create_directories(module_folder);
  std::string stem = plugin.bundle;
  // Cuts the folder suffix off, so "PelmoraTestGain.vst3" gives "PelmoraTestGain", the name of the
  // module inside it.
  stem.resize(stem.size() - std::string_view(".vst3").size());
  // VST3 on Linux expects the module to carry its bundle's name, so the link is named after the
  // new folder and not after its target.
  std::filesystem::create_symlink(test_bundle_path(plugin) + "/Contents/x86_64-linux/" + stem + ".so",
                                  module_folder + "/Nectar 4.so");
}

SinglePluginHome::~SinglePluginHome() {
  std::error_code ignored;
  // remove_all deletes the symlink itself and does not follow it, so the built test module stays.
  // The error code overload keeps a failed removal from throwing out of the destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string test_plugin_state(const TestBundle& bundle, double level_db) {
  // The component is 12 bytes: the 4-byte magic, then the level as an 8-byte double.
  // test_plugin_level() reads the same layout, so the two must change together.
  std::string component(12, '\0');
  std::memcpy(component.data(), &STATE_MAGIC, 4);
  std::memcpy(component.data() + 4, &level_db, 8);
  return "{\"classId\":" + quoted(bundle.class_id) + ",\"component\":" + quoted(base64(component)) +
         ",\"controller\":\"\"}";
}

std::optional<double> test_plugin_level(const std::string& state_text) {
  // The key is matched with plain quotes, so this takes the state text itself. Inside a graph slot
  // the same text has its quotes escaped and would not be found.
  const std::string key = "\"component\":\"";
  const auto at = state_text.find(key);
  if (at == std::string::npos) return std::nullopt;
  const auto end = state_text.find('"', at + key.size());
  const std::string text = state_text.substr(at + key.size(), end - at - key.size());
  static const std::string ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    const auto digit = ALPHABET.find(c);
    if (digit == std::string::npos) return std::nullopt;
    // Each digit adds 6 bits, and a byte is taken off the top once 8 are waiting. Four digits
    // leave 6, then 4, 2 and 0 bits over and give 3 bytes, so the 16 digits of a state give its 12
    // bytes. Older bits that shift out of the buffer have already been used.
    buffer = buffer << 6 | static_cast<std::uint32_t>(digit);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>(buffer >> bits & 0xFF));
    }
  }
  if (bytes.size() != 12 || le32(reinterpret_cast<const unsigned char*>(bytes.data())) != STATE_MAGIC) return std::nullopt;
  double level;
  std::memcpy(&level, bytes.data() + 4, 8);
  return level;
}

std::string graph_slot(const TestBundle& bundle, const SlotOptions& options) {
  // Keys are written by hand in alphabetical order. The state is JSON text carried as a string, so
  // it is quoted once more here, while a missing state becomes null.
  return "{\"bypass\":" + std::string(options.bypass ? "true" : "false") + ",\"classId\":" + quoted(bundle.class_id) +
         ",\"gain\":" + number(options.gain) + ",\"id\":" + quoted(options.id) + ",\"mix\":" + number(options.mix) +
         ",\"name\":" + quoted(bundle.name) + ",\"path\":" + quoted(test_bundle_path(bundle)) +
         ",\"sidechain\":" + (options.sidechain ? "true" : "false") +
         ",\"state\":" + (options.state ? quoted(*options.state) : "null") + "}";
}

std::string graph_lane(const std::string& id, double send, double gain, const std::vector<std::string>& slots,
                       const std::string& sections_json) {
  // Without sections the key is left out altogether, not written as null.
  return "{\"gain\":" + number(gain) + ",\"id\":" + quoted(id) +
         (sections_json.empty() ? "" : ",\"sections\":" + sections_json) + ",\"send\":" + number(send) +
         ",\"slots\":" + joined(slots) + "}";
}

std::string host_graph(const std::vector<std::string>& pre, double dry_gain, const std::vector<std::string>& dry,
                       const std::vector<std::string>& lanes, const std::vector<std::string>& post) {
  return "{\"dry\":{\"gain\":" + number(dry_gain) + ",\"slots\":" + joined(dry) + "},\"lanes\":" + joined(lanes) +
         ",\"post\":" + joined(post) + ",\"pre\":" + joined(pre) + "}";
}

HelperProcess::HelperProcess(const std::vector<std::string>& arguments, const std::string& log_path,
                             const std::vector<std::string>& environment) {
  std::vector<std::string> env_entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    bool replaced = false;
    for (const auto& extra : environment) {
      // The comparison takes in the "=", so an entry for HOME replaces HOME but leaves a variable
      // such as HOMEDIR alone.
      if (text.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0) replaced = true;
    }
    if (!replaced) env_entries.push_back(text);
  }
  env_entries.insert(env_entries.end(), environment.begin(), environment.end());
  // Pointers are taken only after the list is complete, since a later insert could move the
  // strings and leave them dangling. The null at the end marks where the array stops.
  std::vector<char*> envp;
  for (auto& entry : env_entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::vector<std::string> args{PELMORA_QUILLMERE};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // Appending keeps the output of earlier runs that used the same log path.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = -1;
  // If the spawn fails pid_ stays -1, so wait() answers at once with exited false and the
  // destructor has nothing to kill.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
}

HelperProcess::~HelperProcess() {
  // Holds only for a child not yet reaped. wait() resets pid_ because the system may give a reaped
  // number to another process, which must not be signalled.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

HelperExit HelperProcess::wait(std::chrono::milliseconds bound) {
  if (pid_ <= 0) return {};
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (true) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // Death by a signal also counts as exited and is reported as a shell does: SIGABRT, 6, gives
      // 134.
      return {true, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      // A killed child stays a zombie until it is waited for, and would still show up in
      // unreaped_children().
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
      return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

HelperExit run_helper(const std::vector<std::string>& arguments, const std::string& log_path,
                      const std::vector<std::string>& environment, std::chrono::milliseconds bound) {
  HelperProcess helper(arguments, log_path, environment);
  return helper.wait(bound);
}

std::string read_file_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::optional<FloatWav> read_wav(const std::string& path) {
  const std::string bytes = read_file_text(path);
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return std::nullopt;
  FloatWav wav;
  std::uint16_t format = 0, bits = 0;
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    // Each chunk has a 4-byte name, a 4-byte size and then its body, so body fields start at at +
    // 8.
    const std::size_t size = le32(data + at + 4);
    if (bytes.compare(at, 4, "fmt ") == 0) {
      format = le16(data + at + 8);
      wav.channels = le16(data + at + 10);
      wav.sample_rate = le32(data + at + 12);
      bits = le16(data + at + 22);
      // 0xFFFE marks the extensible format, whose real tag is the first two bytes of the
      // sub-format, 24 bytes into the body.
      if (format == 0xFFFE) format = le16(data + at + 32);
    } else if (bytes.compare(at, 4, "data") == 0) {
      const std::size_t width = bits / 8;
      // The declared size is clipped to the bytes present: with 403 bytes left, a 32-bit file that
      // declares 800 gives 100 whole samples.
      const std::size_t count = std::min(size, bytes.size() - at - 8) / width;
      wav.is_float = format == 3;
      for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* p = data + at + 8 + i * width;
        if (format == 3 && bits == 32) {
          float value;
          std::memcpy(&value, p, 4);
          wav.samples.push_back(value);
        } else if (format == 1 && bits == 16) {
          wav.samples.push_back(static_cast<std::int16_t>(le16(p)) / 32768.0f);
        } else if (format == 1 && bits == 24) {
          const auto raw = static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
          // Moving the value up 8 bits puts its sign bit at bit 31, and the shift back copies it
          // down: 0xFFFFFF becomes -1, not 16777215.
          wav.samples.push_back(static_cast<float>(static_cast<std::int32_t>(raw << 8) >> 8) / 8388608.0f);
        } else {
          return std::nullopt;
        }
      }
      return wav;
    }
    // Chunk bodies are padded to an even length, so a body of 5 bytes moves on by 14, header
    // included.
    at += 8 + size + (size & 1);
  }
  return std::nullopt;
}

std::string last_line(const std::string& path) {
  std::string text = read_file_text(path);
  // Without this, a text ending in a line break would give an empty last line: "a\nb\n" must
  // answer "b".
  if (!text.empty() && text.back() == '\n') text.pop_back();
  const auto at = text.rfind('\n');
  return at == std::string::npos ? text : text.substr(at + 1);
}

std::vector<int> unreaped_children() {
  std::vector<int> children;
  // The kernel lists a child under the thread that started it, so every thread of the process is
  // read.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream listed(task.path() / "children");
    for (int pid; listed >> pid;) children.push_back(pid);
  }
  return children;
}

double channel_rms(const FloatWav& audio, int channel, std::size_t first, std::size_t last) {
  double sum = 0.0;
  for (std::size_t i = first; i < last; ++i) {
    // The caller keeps last within frames() and channel below the channel count; neither is
    // checked here.
    const double sample = audio.samples[i * audio.channels + static_cast<std::size_t>(channel)];
    sum += sample * sample;
  }
  return last > first ? std::sqrt(sum / static_cast<double>(last - first)) : 0.0;
}

}  // namespace pelmora::test_support

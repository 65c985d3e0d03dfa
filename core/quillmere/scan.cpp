/*
 * Loads plugin bundles one after another and records the outcome of each in a list file, one JSON
 * object per line. A bundle that cannot be loaded gets a failed line with the reason and the scan
 * moves on; one that loads gets an ok line with its audio classes. The result is 1 only when the
 * list file cannot be opened, so failed bundles still end in 0.
 */
#include "scan.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "abi.hpp"
#include "json/writer.hpp"
#include "module.hpp"

namespace pelmora::quillmere {
namespace {

using json::Value;

class ListFile {
 public:
  explicit ListFile(const std::string& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644)) {}
  ~ListFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  void line(json::Object object) {
    std::string text = json::write_text(Value::object(std::move(object)));
    text.push_back('\n');
    const char* data = text.data();
    std::size_t left = text.size();
    // write may take only part of the text, so the loop continues from where it stopped. Nothing
    // is buffered in the process, so a line already written outlives a crash.
    while (left > 0) {
      const ssize_t written = ::write(fd_, data, left);
      if (written <= 0) return;
      data += written;
      left -= static_cast<std::size_t>(written);
    }
  }

 private:
  int fd_;
};

json::Object status_line(const std::string& path, const char* status) {
  json::Object object;
  object.set("path", Value::string(valid_utf8(path)));
  object.set("status", Value::string(status));
  return object;
}

}  // namespace

int run_scan(const std::string& list_file, const std::vector<std::string>& bundles) {
  ListFile list(list_file);
  if (!list.ok()) return 1;
  for (const std::string& bundle : bundles) {
    list.line(status_line(bundle, "loading"));
    auto module = Module::load(bundle);
    if (!module.ok()) {
      json::Object failed = status_line(bundle, "failed");
      failed.set("error", Value::string(module.reason()));
      list.line(std::move(failed));
      continue;
    }
    json::Array classes;
    for (const ClassInfo& info : module.value()->classes()) {
      if (info.category != AUDIO_MODULE_CLASS) continue;
      json::Object entry;
      entry.set("classId", Value::string(class_id_text(info.id)));
      entry.set("name", Value::string(info.name));
      entry.set("vendor", Value::string(info.vendor));
      entry.set("subCategories", Value::string(info.sub_categories));
      entry.set("version", Value::string(info.version));
      classes.push_back(Value::object(std::move(entry)));
    }
    // Releasing the module comes before the ok line: if that brings the process down, loading
    // stays the last entry for this bundle. The class entries are built first because they are
    // read through the module.
    module.value().reset();
    json::Object done = status_line(bundle, "ok");
    done.set("classes", Value::array(std::move(classes)));
    list.line(std::move(done));
  }
  return 0;
}

}  // namespace pelmora::quillmere

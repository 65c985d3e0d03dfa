#pragma once
// A file written beside its destination under a fresh ".tmp…" name and only then moved into
// place, so a reader sees the old file or the whole new one, never a half-written one.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pelmora::temporary_file {

// A path as the system calls take it. A NUL byte would silently cut the path short and aim
// the call at another file, so such a path names nothing and every call on it fails.
std::optional<std::string> system_path(std::string_view path);

enum class Replace { Never, Always };

// Closed and removed on every way out unless it was moved into place.
class TemporaryFile {
 public:
  static std::optional<TemporaryFile> create(std::string_view folder);

  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  ~TemporaryFile();

  // Writes all of bytes: short writes continue, interrupted ones are retried, a write that
  // takes nothing is a failure.
  bool write_all(std::span<const std::uint8_t> bytes);
  bool flush();
  // Replace::Never is never a plain rename: RENAME_NOREPLACE refuses a destination that
  // appeared meanwhile, and a file system without it refuses the move instead of replacing.
  bool move_to(std::string_view destination, Replace replace);

 private:
  TemporaryFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
  bool committed_ = false;
};

}  // namespace pelmora::temporary_file

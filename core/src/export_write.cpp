#include "export_write.hpp"

#include <fcntl.h>
#include <stdio.h>  // renameat2, RENAME_NOREPLACE
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <random>
#include <string>
#include <utility>

namespace pelmora::export_write {
namespace {

constexpr std::string_view OPERATION = "export_audio";
constexpr std::string_view EXISTS_MESSAGE =
    "That file already exists. Choose a new name; existing recordings are never overwritten.";
constexpr std::string_view SAVE_MESSAGE =
    "Could not save the file. Check the folder, free space and write permissions; choose a new "
    "filename.";
constexpr std::string_view COMMIT_MESSAGE =
    "Could not commit the new file. The destination may already exist; choose a new name.";
constexpr int TEMPORARY_NAME_TRIES = 64;

AppError invalid(std::string_view message) {
  return AppError::make(ErrorCode::InvalidInput, OPERATION, message);
}

AppError export_save_error() { return AppError::make(ErrorCode::Io, OPERATION, SAVE_MESSAGE); }

AppError destination_error(std::span<const std::string_view> allowed) {
  std::string message = "Choose an absolute destination ending in ";
  for (std::size_t i = 0; i < allowed.size(); ++i) {
    if (i > 0) message += " or ";
    message += '.';
    message.append(allowed[i]);
  }
  message += '.';
  return invalid(message);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The text after the file name's last dot; a name whose only dot leads it (".wav") and the
// name ".." have none.
std::optional<std::string_view> extension_of(std::string_view path) {
  const std::string_view name = path.substr(path.rfind('/') + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return std::nullopt;
  return name.substr(dot + 1);
}

bool allowed_destination(std::string_view path, std::span<const std::string_view> allowed) {
  if (!path.starts_with('/')) return false;
  const auto extension = extension_of(path);
  if (!extension) return false;
  for (const auto candidate : allowed) {
    if (equal_ignoring_case(*extension, candidate)) return true;
  }
  return false;
}

std::optional<std::string_view> parent_folder(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// A path as the system calls take it. A NUL byte would silently cut the path short and aim
// the call at another file, so such a path names nothing and every call on it fails.
std::optional<std::string> system_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  return std::string(path);
}

bool something_at(std::string_view path) {
  const auto text = system_path(path);
  struct stat info {};
  return text && ::lstat(text->c_str(), &info) == 0;
}

// The temporary file: closed and removed on every way out unless it was moved into place.
class Temporary {
 public:
  static std::optional<Temporary> create(std::string_view folder) {
    const auto base = system_path(folder);
    if (!base) return std::nullopt;
    static constexpr std::string_view ALPHABET =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device entropy;
    std::mt19937 draw(entropy());
    std::uniform_int_distribution<std::size_t> pick(0, ALPHABET.size() - 1);
    for (int attempt = 0; attempt < TEMPORARY_NAME_TRIES; ++attempt) {
      std::string path = *base;
      if (!path.ends_with('/')) path += '/';
      path += ".tmp";
      for (int i = 0; i < 6; ++i) path += ALPHABET[pick(draw)];
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) return Temporary(fd, std::move(path));
      if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
  }

  Temporary(Temporary&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  Temporary& operator=(Temporary&&) = delete;
  ~Temporary() {
    if (fd_ < 0) return;
    ::close(fd_);
    if (!committed_) ::unlink(path_.c_str());
  }

  // Writes all of bytes: short writes continue, interrupted ones are retried, a write that
  // takes nothing is a failure.
  bool write_all(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      const ssize_t wrote = ::write(fd_, bytes.data(), bytes.size());
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) return false;
      bytes = bytes.subspan(static_cast<std::size_t>(wrote));
    }
    return true;
  }

  bool flush() { return ::fsync(fd_) == 0; }

  // Never a plain rename: RENAME_NOREPLACE refuses a destination that appeared meanwhile, and
  // a file system without it refuses the move instead of replacing.
  bool move_to(std::string_view destination) {
    const auto target = system_path(destination);
    if (!target) return false;
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target->c_str(), RENAME_NOREPLACE) != 0) {
      return false;
    }
    committed_ = true;
    return true;
  }

 private:
  Temporary(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
  bool committed_ = false;
};

void tell(const Probe& probe, Stage stage) {
  if (probe) probe(stage);
}

}  // namespace

AppResult<void> write_export_file(std::string_view destination, std::span<const std::uint8_t> audio,
                                  std::span<const std::string_view> allowed,
                                  const CancelFlag& cancelled, const Probe& probe) {
  if (!allowed_destination(destination, allowed)) return destination_error(allowed);
  if (audio.empty()) return invalid("Nothing to export: the rendered audio is empty.");
  // A link counts as something even when its target is missing: it is never followed.
  if (something_at(destination)) return invalid(EXISTS_MESSAGE);
  PELMORA_TRY_VOID(check_cancel(cancelled));
  const auto folder = parent_folder(destination);
  if (!folder) return invalid("Choose a destination folder.");

  auto temporary = Temporary::create(*folder);
  if (!temporary) return export_save_error();
  for (std::size_t at = 0; at < audio.size(); at += EXPORT_CHUNK_BYTES) {
    tell(probe, Stage::Piece);
    PELMORA_TRY_VOID(check_cancel(cancelled));
    if (!temporary->write_all(audio.subspan(at, std::min(EXPORT_CHUNK_BYTES, audio.size() - at)))) {
      return export_save_error();
    }
  }
  if (!temporary->flush()) return export_save_error();
  tell(probe, Stage::Commit);
  PELMORA_TRY_VOID(check_cancel(cancelled));
  if (!temporary->move_to(destination)) {
    return invalid(COMMIT_MESSAGE);
  }
  return {};
}

}  // namespace pelmora::export_write

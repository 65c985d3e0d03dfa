#include "file_write.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2, RENAME_NOREPLACE
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

#include "process_ids.hpp"

namespace pelmora::file_write {
namespace {

constexpr int TEMPORARY_NAME_TRIES = 64;
// Keeps a temporary's name within the 255 bytes a folder entry may have.
constexpr std::size_t NAME_BYTES_KEPT = 200;
constexpr std::size_t RANDOM_CHARACTERS = 6;
constexpr std::string_view TEMPORARY_SUFFIX = ".tmp";
constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A folder's entry list on stable storage. Best effort: the move has already happened, so a
// folder that cannot be flushed does not undo it.
void flush_folder(std::string_view destination) {
  const auto folder = parent_folder(destination);
  if (!folder) return;
  const auto text = system_path(*folder);
  if (!text) return;
  const int fd = ::open(text->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  file_operations().flush_folder(fd);
  ::close(fd);
}

// What every temporary of a destination begins with: "." and its name, then ".".
std::string temporary_prefix(std::string_view destination) {
  const std::string_view name = destination.substr(destination.rfind('/') + 1);
  return "." + std::string(name.substr(0, NAME_BYTES_KEPT)) + ".";
}

// The writer's process id of a temporary this program names, whatever its destination:
// ".<1 to 200 bytes>.<pid>-<six letters or digits>.tmp". Nothing for any other name.
std::optional<pid_t> writer_of(std::string_view name) {
  if (!name.starts_with('.') || !name.ends_with(TEMPORARY_SUFFIX)) return std::nullopt;
  name.remove_suffix(TEMPORARY_SUFFIX.size());
  // Neither the id nor the tag holds a dot, so the last one ends the destination's name.
  const auto dot = name.rfind('.');
  // The destination's name lies between the leading dot and this one: 1 to 200 bytes.
  if (dot == std::string_view::npos || dot < 2 || dot - 1 > NAME_BYTES_KEPT) return std::nullopt;
  const std::string_view tagged = name.substr(dot + 1);
  const auto writer = tagged_process_id(tagged, RANDOM_CHARACTERS);
  if (!writer) return std::nullopt;
  const std::string_view tag = tagged.substr(tagged.size() - RANDOM_CHARACTERS);
  if (!std::all_of(tag.begin(), tag.end(), [](char c) { return ALPHABET.find(c) != std::string_view::npos; })) {
    return std::nullopt;
  }
  return writer;
}

// Held while this process cleans up and while it makes and locks a temporary, so that it never
// takes one of its own for stale in the moment between the two.
std::mutex& creating() {
  static std::mutex mutex;
  return mutex;
}

// Removes the temporary only when nobody holds its lock and the name still gives the file
// that was opened.
void remove_unlocked(int folder, const char* name) {
  const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened {}, named {};
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_SH | LOCK_NB) == 0 &&
      ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
      named.st_ino == opened.st_ino) {
    ::unlinkat(folder, name, 0);
  }
  ::close(fd);
}

// Best effort: a folder that cannot be listed keeps what it holds.
void remove_stale_temporaries(const std::string& folder) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;
  // Names first, removals after: a folder changed while it is read may skip or repeat entries.
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(listing)) {
    const auto writer = writer_of(entry->d_name);
    // This process's own are judged by their locks alone.
    if (writer && !another_process_runs(*writer)) stale.emplace_back(entry->d_name);
  }
  for (const std::string& name : stale) remove_unlocked(::dirfd(listing), name.c_str());
  ::closedir(listing);
}

}  // namespace

FileOperations& file_operations() {
  static FileOperations operations{::write, ::fsync, ::renameat2, ::fsync};
  return operations;
}

std::optional<std::string> system_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  return std::string(path);
}

std::optional<std::string_view> extension_of(std::string_view path) {
  const std::string_view name = path.substr(path.rfind('/') + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return std::nullopt;
  return name.substr(dot + 1);
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<std::string_view> parent_folder(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::optional<Temporary> Temporary::create(std::string_view destination, std::optional<mode_t> mode) {
  const auto folder = parent_folder(destination);
  if (!folder) return std::nullopt;
  const auto base = system_path(*folder);
  if (!base || !system_path(destination)) return std::nullopt;
  const std::lock_guard hold(creating());
  remove_stale_temporaries(*base);
  std::random_device entropy;
  std::mt19937 draw(entropy());
  std::uniform_int_distribution<std::size_t> pick(0, ALPHABET.size() - 1);
  const std::string stem = *base + (base->ends_with('/') ? "" : "/") + temporary_prefix(destination) +
                           std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < TEMPORARY_NAME_TRIES; ++attempt) {
    std::string path = stem;
    for (std::size_t i = 0; i < RANDOM_CHARACTERS; ++i) path += ALPHABET[pick(draw)];
    path += TEMPORARY_SUFFIX;
    // A private file until it takes the mode asked for, so a private session is never readable
    // by others on the way.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode ? 0600 : 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    // Held until the descriptor closes, by a move, a failure or the process's end: what tells
    // a later writer that this one is still at work. A file system without locks keeps the
    // process test alone.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    // Best effort as well: a file system without permissions (a memory stick) keeps its own.
    if (mode) ::fchmod(fd, *mode & 0777);
    return Temporary(fd, std::move(path));
  }
  return std::nullopt;
}

Temporary::Temporary(Temporary&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      committed_(other.committed_) {}

Temporary::~Temporary() {
  if (fd_ < 0) return;
  ::close(fd_);
  if (!committed_) ::unlink(path_.c_str());
}

bool Temporary::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = file_operations().write(fd_, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(wrote));
  }
  return true;
}

bool Temporary::flush() { return file_operations().flush_file(fd_) == 0; }

bool Temporary::move_to(std::string_view destination, Move move) {
  const auto target = system_path(destination);
  if (!target) return false;
  const unsigned flags = move == Move::NoReplace ? RENAME_NOREPLACE : 0;
  if (file_operations().move(AT_FDCWD, path_.c_str(), AT_FDCWD, target->c_str(), flags) != 0) return false;
  committed_ = true;
  flush_folder(destination);
  return true;
}

}  // namespace pelmora::file_write

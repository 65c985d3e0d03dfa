#include "file_write.hpp"

#include <fcntl.h>
#include <stdio.h>  // renameat2, RENAME_NOREPLACE
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>

namespace pelmora::file_write {
namespace {

constexpr int TEMPORARY_NAME_TRIES = 64;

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
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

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

std::optional<Temporary> Temporary::create(std::string_view folder) {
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
    const ssize_t wrote = ::write(fd_, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(wrote));
  }
  return true;
}

bool Temporary::flush() { return ::fsync(fd_) == 0; }

bool Temporary::move_to(std::string_view destination, Move move) {
  const auto target = system_path(destination);
  if (!target) return false;
  const unsigned flags = move == Move::NoReplace ? RENAME_NOREPLACE : 0;
  if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target->c_str(), flags) != 0) return false;
  committed_ = true;
  flush_folder(destination);
  return true;
}

}  // namespace pelmora::file_write

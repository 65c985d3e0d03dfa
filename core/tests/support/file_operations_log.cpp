/*
 * Replaces the file operations used by the crash-safe write with functions that note each call and
 * then forward it to the table that was there before. Those functions carry no object, so the
 * notes and the saved table are globals, which is why only one log may exist at a time. describe
 * and crash_safe_order produce the same form of line, so a test can compare what happened with
 * what should have.
 */
#include "support/file_operations_log.hpp"

#include <limits.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

namespace pelmora::test_support {
namespace {

std::mutex noted_lock;
std::vector<FileCall> noted;
// Read without the lock, so it has to be set before the noting table goes live.
file_write::FileOperations system_operations{};

std::string path_of(int fd) {
  char target[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
  return length < 0 ? std::string() : std::string(target, static_cast<std::size_t>(length));
}

void note(FileCall call) {
  const std::lock_guard hold(noted_lock);
  // Only writes directly after one another merge: write, write, flush, write is noted as write,
  // flush, write.
  if (call.kind == FileCall::Kind::Write && !noted.empty() && noted.back() == call) return;
  noted.push_back(std::move(call));
}

ssize_t noted_write(int fd, const void* bytes, std::size_t size) {
  // Noting comes before the call, so failed calls are noted too and nothing disturbs errno
  // afterwards.
  note({FileCall::Kind::Write, path_of(fd), {}});
  return system_operations.write(fd, bytes, size);
}

int noted_flush_file(int fd) {
  note({FileCall::Kind::FlushFile, path_of(fd), {}});
  return system_operations.flush_file(fd);
}

int noted_move(int from_folder, const char* from, int to_folder, const char* to, unsigned flags) {
  // The names are noted as passed, without resolving them against the folder descriptors.
  note({FileCall::Kind::Move, from, to});
  return system_operations.move(from_folder, from, to_folder, to, flags);
}

int noted_flush_folder(int fd) {
  note({FileCall::Kind::FlushFolder, path_of(fd), {}});
  return system_operations.flush_folder(fd);
}

}  // namespace

std::vector<std::string> describe(const std::vector<FileCall>& calls) {
  std::vector<std::string> lines;
  for (const FileCall& call : calls) {
    switch (call.kind) {
      case FileCall::Kind::Write: lines.push_back("write " + call.path); break;
      case FileCall::Kind::FlushFile: lines.push_back("flush file " + call.path); break;
      case FileCall::Kind::Move: lines.push_back("move " + call.path + " to " + call.to); break;
      case FileCall::Kind::FlushFolder: lines.push_back("flush folder " + call.path); break;
    }
  }
  return lines;
}

std::vector<std::string> crash_safe_order(const std::vector<FileCall>& calls, const std::string& destination) {
  const std::string folder = std::filesystem::path(destination).parent_path();
  const std::string first = calls.empty() ? std::string() : calls.front().path;
  // If the first call was outside the destination's folder, the placeholder makes the comparison
  // fail with a readable expectation.
  const std::string temporary =
      std::filesystem::path(first).parent_path() == folder ? first : "(a temporary beside " + destination + ")";
  return {"write " + temporary, "flush file " + temporary, "move " + temporary + " to " + destination,
          "flush folder " + folder};
}

FileOperationsLog::FileOperationsLog() : replaced_(file_write::file_operations()) {
  const std::lock_guard hold(noted_lock);
  noted.clear();
  // The forwarding target is saved first; the other way round, a noted call could reach an empty
  // table.
  system_operations = replaced_;
  file_write::file_operations() = {noted_write, noted_flush_file, noted_move, noted_flush_folder};
}

FileOperationsLog::~FileOperationsLog() { file_write::file_operations() = replaced_; }

std::vector<FileCall> FileOperationsLog::calls() const {
  const std::lock_guard hold(noted_lock);
  return noted;
}

}  // namespace pelmora::test_support

// The temporary files of the crash-safe write: a writer that died leaves one behind, and the
// next write in the same folder removes it, whatever its destination, while a writer still at
// work, in this process or another, keeps its own, and no other file is touched.

#include "file_write.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace pelmora::file_write {
namespace {

using test_support::TempDir;

std::vector<std::string> hidden_names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> all_names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A writer in a child process: it makes its temporary and writes into it, then dies there, or
// waits (reading `go`) and moves the temporary into place. Answers its pid once the temporary
// exists.
pid_t writer(const std::string& destination, int go = -1) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto temporary = Temporary::create(destination);
    const bool written = temporary && temporary->write_all(bytes_of("from the child"));
    char byte = written ? 1 : 0;
    if (::write(ready[1], &byte, 1) != 1 || !written || go < 0) ::_exit(written ? 0 : 1);
    const bool moved = ::read(go, &byte, 1) == 1 && temporary->move_to(destination, Temporary::Move::Replace);
    ::_exit(moved ? 0 : 1);
  }
  ::close(ready[1]);
  char byte = 0;
  const bool made = ::read(ready[0], &byte, 1) == 1 && byte == 1;
  ::close(ready[0]);
  return made ? pid : -1;
}

int exit_status(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A process that has ended: its id names no running process.
pid_t ended_process() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  return exit_status(pid) == 0 ? pid : -1;
}

void write_text(const std::string& path, std::string_view text) { std::ofstream(path) << text; }

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FileWrite, ANewTemporaryRemovesEveryStaleTemporaryInItsFolderAndNoOtherFile) {
  TempDir dir("file-write-stale");
  const std::string folder = dir.path() + "/";
  const std::string destination = folder + "song.pmsession";

  // Live writers (made first: making a temporary is itself a write that cleans up) of other destinations, in another process and in this one.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const pid_t live = writer(folder + "live.wav", go[0]);
  ASSERT_GT(live, 0);
  auto ours = Temporary::create(folder + "ours.wav");
  ASSERT_TRUE(ours);

  // A writer of the same destination that died with its temporary written.
  const pid_t dead = writer(destination);
  ASSERT_GT(dead, 0);
  ASSERT_EQ(exit_status(dead), 0);
  auto left = hidden_names(dir.path());
  std::erase_if(left, [&](const std::string& name) { return !name.starts_with(".song.pmsession."); });
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].starts_with(".song.pmsession." + std::to_string(dead) + "-")) << left[0];

  const pid_t gone = ended_process();
  ASSERT_GT(gone, 0);
  const std::string by_gone = "." + std::to_string(gone) + "-AbC123.tmp";
  const std::string by_this = "." + std::to_string(::getpid()) + "-AbC123.tmp";
  // Left by writers that are gone, for other destinations: an earlier run under this process's
  // id counts as gone once nobody holds the file's lock.
  const std::vector<std::string> stale = {
      left[0],
      ".mix.wav" + by_gone,
      "." + std::string(200, 'n') + by_gone,  // a destination name cut to 200 bytes
      ".take 2.final.wav" + by_gone,
      ".old.wav" + by_this,
  };
  for (const std::string& name : stale) write_text(folder + name, "a dead writer's bytes");

  // The user's own files that only look like a temporary.
  const std::vector<std::string> look_alikes = {
      ".song.pmsession.notes.tmp",
      ".song.pmsession.1-short.tmp",
      ".song.pmsession.tmp",
      ".x.tmp",
      ".mix.tmp",
      by_gone,                                    // no destination name
      "." + by_gone,                              // an empty one
      "." + std::string(201, 'n') + by_gone,      // longer than any written
      "mix.wav" + by_gone,                        // no leading dot
      ".mix.wav" + by_gone + ".bak",
      ".mix.wav.0-AbC123.tmp",
      ".mix.wav.-AbC123.tmp",
      ".mix.wav." + std::to_string(gone) + "-AbC1234.tmp",
      ".mix.wav." + std::to_string(gone) + "-AbC12!.tmp",
      ".mix.wav." + std::to_string(gone) + "-AbC.23.tmp",
  };
  for (const std::string& name : look_alikes) write_text(folder + name, "keep me");
  // Named as a dead writer's temporary, but no regular file: a link to a user's file, a folder
  // and a FIFO.
  write_text(folder + "keep.wav", "the user's recording");
  ASSERT_EQ(::symlink((folder + "keep.wav").c_str(), (folder + ".link.wav" + by_gone).c_str()), 0);
  ASSERT_EQ(::mkdir((folder + ".folder.wav" + by_gone).c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo((folder + ".fifo.wav" + by_gone).c_str(), 0600), 0);
  // A dead writer's name whose file another process still holds locked.
  const std::string held = folder + ".held.wav" + by_gone;
  const int held_fd = ::open(held.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(held_fd, 0);
  ASSERT_EQ(::flock(held_fd, LOCK_EX), 0);

  const auto before = all_names(dir.path());

  auto next = Temporary::create(destination);
  ASSERT_TRUE(next);
  auto after = all_names(dir.path());
  std::erase(after, std::filesystem::path(next->path()).filename().string());
  auto expected = before;
  for (const std::string& name : stale) std::erase(expected, name);
  EXPECT_EQ(after, expected);
  EXPECT_EQ(before.size() - after.size(), stale.size());
  EXPECT_EQ(read_text(folder + "keep.wav"), "the user's recording");
  for (const std::string& name : look_alikes) EXPECT_EQ(read_text(folder + name), "keep me") << name;

  // The live writers finish as if nothing had happened.
  ASSERT_EQ(::write(go[1], "x", 1), 1);
  EXPECT_EQ(exit_status(live), 0);
  EXPECT_EQ(read_text(folder + "live.wav"), "from the child");
  EXPECT_TRUE(ours->write_all(bytes_of("ours")));
  EXPECT_TRUE(ours->move_to(folder + "ours.wav", Temporary::Move::Replace));
  ::close(go[0]);
  ::close(go[1]);
  ::close(held_fd);
}

}  // namespace
}  // namespace pelmora::file_write

// The temporary files of the crash-safe write: a writer that died leaves one behind, and the
// next write of the same destination removes it, while a writer still at work, in this process
// or another, keeps its own.

#include "file_write.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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

TEST(FileWrite, ANewTemporaryRemovesTheDestinationsStaleOnesAndNoOthers) {
  TempDir dir("file-write-stale");
  const std::string destination = dir.path() + "/song.pmsession";

  const pid_t dead = writer(destination);
  ASSERT_GT(dead, 0);
  ASSERT_EQ(exit_status(dead), 0);
  const auto stale = hidden_names(dir.path());
  ASSERT_EQ(stale.size(), 1u);
  EXPECT_TRUE(stale[0].starts_with(".song.pmsession." + std::to_string(dead) + "-")) << stale[0];

  const pid_t other = writer(dir.path() + "/other.pmsession");
  ASSERT_GT(other, 0);
  ASSERT_EQ(exit_status(other), 0);

  // A dead writer's name whose file another process still holds locked.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(exit_status(gone), 0);
  const std::string held = dir.path() + "/.song.pmsession." + std::to_string(gone) + "-heldAB.tmp";
  const int held_fd = ::open(held.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(held_fd, 0);
  ASSERT_EQ(::flock(held_fd, LOCK_EX), 0);
  // Names that only look like a temporary.
  for (const std::string name : {".song.pmsession.notes.tmp", ".song.pmsession.1-short.tmp", ".song.pmsession.tmp"}) {
    std::ofstream(dir.path() + "/" + name) << "keep me";
  }

  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const pid_t live = writer(destination, go[0]);
  ASSERT_GT(live, 0);
  auto ours = Temporary::create(destination);
  ASSERT_TRUE(ours);
  const auto before = hidden_names(dir.path());

  auto next = Temporary::create(destination);
  ASSERT_TRUE(next);
  auto after = hidden_names(dir.path());
  std::erase(after, std::filesystem::path(next->path()).filename().string());
  auto expected = before;
  std::erase(expected, stale[0]);
  EXPECT_EQ(after, expected);
  EXPECT_EQ(after.size(), 7u) << "the other destination's, the held one, three look-alikes and two live ones";

  // The live writers finish as if nothing had happened.
  ASSERT_EQ(::write(go[1], "x", 1), 1);
  EXPECT_EQ(exit_status(live), 0);
  EXPECT_TRUE(ours->write_all(bytes_of("ours")));
  EXPECT_TRUE(ours->move_to(destination, Temporary::Move::Replace));
  ::close(go[0]);
  ::close(go[1]);
  ::close(held_fd);
}

}  // namespace
}  // namespace pelmora::file_write

#pragma once
// The crash-safe way to put a file on disk, shared by exports and session saves: the bytes go
// to a fresh temporary file created beside the destination, reach stable storage, and only
// then take the destination's name in one move, so no reader ever sees a half-written file
// and a failure at any point leaves the destination as it was.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pelmora::file_write {

// A path as the system calls take it. A NUL byte would silently cut the path short and aim
// the call at another file, so such a path names nothing and every call on it fails.
std::optional<std::string> system_path(std::string_view path);

// The text after the file name's last dot; a name whose only dot leads it (".wav") and the
// name ".." have none.
std::optional<std::string_view> extension_of(std::string_view path);

bool equal_ignoring_case(std::string_view a, std::string_view b);

// The folder part of an absolute path ("/" for a file at the root); nothing without a slash.
std::optional<std::string_view> parent_folder(std::string_view path);

// The calls by which a temporary's bytes reach their destination, in one table: the system's
// own in the product. That the data is flushed before the move and the folder after it is what
// makes the write crash-safe, yet no file on disk shows the order afterwards, so a test puts a
// table of its own in place (while no write runs) to watch it.
struct FileOperations {
  ssize_t (*write)(int fd, const void* bytes, std::size_t size);
  int (*flush_file)(int fd);
  int (*move)(int from_folder, const char* from, int to_folder, const char* to, unsigned flags);
  int (*flush_folder)(int fd);
};
FileOperations& file_operations();

// The temporary file of one destination, beside it: "." and the destination's name (its first
// 200 bytes), ".", the writing process's id, "-", six random letters or digits and ".tmp",
// created exclusively (never an existing file) and locked for as long as it is open. Closed and
// removed on every way out unless it was moved into place.
//
// A crash leaves it behind, full size. So that nothing piles up, creating one first removes the
// temporaries in its folder whose writer is gone, whatever destination they were for (the next
// write after a crash often goes to another name): regular files named exactly as above, that
// nobody holds the lock of, whose named process is this one or has ended. A live writer's
// temporary, in this process or another, fails the lock test, and in another process the
// process test too, so it stays; links, folders and every other name are never touched.
class Temporary {
 public:
  // mode: the permissions to take (a replaced file's own); without it, 0666 less the umask.
  static std::optional<Temporary> create(std::string_view destination, std::optional<mode_t> mode = std::nullopt);

  Temporary(Temporary&& other) noexcept;
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  Temporary& operator=(Temporary&&) = delete;
  ~Temporary();

  const std::string& path() const { return path_; }

  // Writes all of bytes: short writes continue, interrupted ones are retried, a write that
  // takes nothing is a failure.
  bool write_all(std::span<const std::uint8_t> bytes);
  // The file's data on stable storage.
  bool flush();

  enum class Move { NoReplace, Replace };
  // NoReplace never replaces: RENAME_NOREPLACE refuses a destination that appeared meanwhile,
  // and a file system without it refuses the move. Replace swaps the destination in one
  // rename. After the move the folder is flushed too, so the new name survives a power cut.
  bool move_to(std::string_view destination, Move move);

 private:
  Temporary(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
  bool committed_ = false;
};

}  // namespace pelmora::file_write

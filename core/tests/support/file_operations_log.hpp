#pragma once
// The calls of the crash-safe write as they happen: a table of file operations that notes each
// call, with the file its descriptor names, and then makes it.

#include <string>
#include <vector>

#include "file_write.hpp"

namespace pelmora::test_support {

struct FileCall {
  enum class Kind { Write, FlushFile, Move, FlushFolder };
  Kind kind;
  std::string path;  // the file or folder called on; a move's source
  std::string to;    // a move's destination, else empty

  bool operator==(const FileCall&) const = default;
};

// "write <path>", "flush file <path>", "move <path> to <to>", "flush folder <path>".
std::vector<std::string> describe(const std::vector<FileCall>& calls);

// What describe gives for one crash-safe write of destination, in the one order that keeps it
// safe: its temporary, beside the destination, written and flushed, then moved onto the
// destination, then the folder flushed. The temporary's random name is the first call's.
std::vector<std::string> crash_safe_order(const std::vector<FileCall>& calls, const std::string& destination);

// Puts the noting table in place for its lifetime (one at a time, while no write runs) and
// the one it replaced back after.
class FileOperationsLog {
 public:
  FileOperationsLog();
  ~FileOperationsLog();
  FileOperationsLog(const FileOperationsLog&) = delete;
  FileOperationsLog& operator=(const FileOperationsLog&) = delete;

  // Every call so far in order, the writes of one file in a row as one.
  std::vector<FileCall> calls() const;

 private:
  file_write::FileOperations replaced_;
};

}  // namespace pelmora::test_support

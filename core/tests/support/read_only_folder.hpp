#pragma once
// A new folder that refuses new entries to every process of the test, the superuser included.
// Permission bits do not stop the superuser, so for it the folder is a read-only bind mount in
// a mount namespace of the test process's own, which the rest of the machine never sees.

#include <string>

namespace pelmora::test_support {

class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::string path);
  ~ReadOnlyFolder();
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  const std::string& path() const { return path_; }
  // Empty once the folder is read-only; otherwise the call that failed and why.
  const std::string& problem() const { return problem_; }

 private:
  std::string path_;
  std::string problem_;
  bool mounted_ = false;
};

}  // namespace pelmora::test_support

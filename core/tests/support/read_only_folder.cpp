/*
 * Creates a folder that refuses new entries, through mode bits for an ordinary user and a
 * read-only bind mount for the superuser. The constructor stops at the first failing call and
 * records it in problem_ without throwing, so a test must look there first.
 */
#include "support/read_only_folder.hpp"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelmora::test_support {

ReadOnlyFolder::ReadOnlyFolder(std::string path) : path_(std::move(path)) {
  const auto failed = [this](const char* call) { problem_ = std::string(call) + ": " + std::strerror(errno); };
  if (::mkdir(path_.c_str(), 0755) != 0) {
    failed("mkdir");
  } else if (::geteuid() != 0) {
    if (::chmod(path_.c_str(), 0555) != 0) failed("chmod");
  } else if (::unshare(CLONE_NEWNS) != 0) {
    failed("unshare");
  } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    // The namespace's mounts are made private first, so the bind mount never reaches the
    // namespace the test was started in.
    failed("mount --make-rprivate /");
  } else if (::mount(path_.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    failed("mount --bind");
  } else {
    // Set before the remount, so the destructor still detaches the mount if that step fails.
    mounted_ = true;
    // Linux ignores the read-only flag when a bind mount is made, hence this second call.
    if (::mount(nullptr, path_.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      failed("mount -o remount,bind,ro");
    }
  }
}

ReadOnlyFolder::~ReadOnlyFolder() {
  if (mounted_) {
    ::umount2(path_.c_str(), MNT_DETACH);
  } else {
    ::chmod(path_.c_str(), 0755);
  }
}

}  // namespace pelmora::test_support

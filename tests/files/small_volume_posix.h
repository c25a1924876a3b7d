// A volume that fills up, for the end-to-end tests of files: a tmpfs of a
// given size mounted over a folder of the test's own, in a mount namespace of
// the test process, so that no mount outlives it (root only).
//
// Made before the test opens a camera: every thread of the kit is started
// later from the test's thread and so sees the mount.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace filetest {

class SmallVolume {
 public:
  SmallVolume(const std::string& folder, uint64_t bytes) : folder_(folder) {
    if (geteuid() != 0) return;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    mounted_ = unshare(CLONE_NEWNS) == 0 &&
               mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) == 0;
  }
  // Unmounted, so that the test's scratch folder can go.
  ~SmallVolume() {
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallVolume(const SmallVolume&) = delete;
  SmallVolume& operator=(const SmallVolume&) = delete;

  bool Mounted() const { return mounted_; }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  // Takes every byte left with the file `name`; true when the volume then
  // refuses even one more byte for lack of room.
  bool Fill(const std::string& name) const {
    const int fd = open(Path(name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    if (fd < 0) return false;
    static char block[1 << 16];
    for (std::size_t size = sizeof block; size >= 1; size /= 16) {
      while (write(fd, block, size) == static_cast<ssize_t>(size)) {
      }
    }
    const bool full = write(fd, block, 1) < 0 && errno == ENOSPC;
    close(fd);
    return full;
  }
  // Gives the room of the file `name` back.
  void Free(const std::string& name) const { std::remove(Path(name).c_str()); }

 private:
  std::string folder_;
  bool mounted_ = false;
};

}  // namespace filetest

// Skips the test where no small volume can be mounted.
#define REQUIRE_SMALL_VOLUME(volume)                                                     \
  do {                                                                                   \
    if (!(volume).Mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";        \
  } while (0)

// The parts of the test helpers that depend on the operating system: POSIX.
#include <fcntl.h>
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "file_test_support.h"

namespace filetest {

int OpenDescriptorCount() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (const dirent* entry = readdir(dir)) {
    // Skips the "." and ".." entries. With descriptors 0, 1 and 2 open, the listing also shows the
    // stream's own, so 4 - 1 gives 3.
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count - 1;  // the directory stream's own descriptor
}

StderrCapture::StderrCapture(const std::string& scratchFile) : file_(scratchFile) {
  // Flushed first, so that text buffered earlier goes to the original stream and not into the
  // capture.
  std::fflush(stderr);
  saved_ = dup(2);
  const int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) {
    dup2(fd, 2);
    close(fd);
  }
}

std::string StderrCapture::Take() {
  if (saved_ < 0) return std::string();
  std::fflush(stderr);
  dup2(saved_, 2);
  close(saved_);
  // Marks the capture as finished: a second Take(), including the destructor's, returns an empty
  // string.
  saved_ = -1;
  const std::vector<uint8_t> bytes = ReadFile(file_);
  std::remove(file_.c_str());
  return std::string(bytes.begin(), bytes.end());
}

bool CanLimitFileSize() { return true; }

void LimitFileSize(uint64_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  // Lowering the hard limit too means an unprivileged process cannot raise it again.
  limit.rlim_cur = bytes;
  limit.rlim_max = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
}

const char* NullDevice() { return "/dev/null"; }

}  // namespace filetest

// The parts of the test helpers that depend on the operating system: Windows.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>

#include "file_test_support.h"

namespace filetest {

// Callers must treat -1 as unknown and skip their comparison, as the JPEG failure test does.
int OpenDescriptorCount() { return -1; }

StderrCapture::StderrCapture(const std::string& scratchFile) : file_(scratchFile) {
  std::fflush(stderr);
  saved_ = _dup(2);
  // Binary mode stores each newline as the single byte written, so captured text compares equal to
  // strings using "\n".
  const int fd = _open(file_.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd >= 0) {
    _dup2(fd, 2);
    _close(fd);
  }
}

std::string StderrCapture::Take() {
  if (saved_ < 0) return std::string();
  std::fflush(stderr);
  _dup2(saved_, 2);
  _close(saved_);
  saved_ = -1;
  const std::vector<uint8_t> bytes = ReadFile(file_);
  std::remove(file_.c_str());
  return std::string(bytes.begin(), bytes.end());
}

bool CanLimitFileSize() { return false; }

// Does nothing; tests using REQUIRE_FILE_SIZE_LIMIT are skipped before reaching it.
void LimitFileSize(uint64_t) {}

const char* NullDevice() { return "NUL"; }

}  // namespace filetest

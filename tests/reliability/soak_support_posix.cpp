/*
 * Collects the figures from the process's own /proc entries and, with glibc, from its allocator; a
 * source that cannot be read leaves its figure at -1 and the others are still read.
 */
#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "soak_support.h"

namespace reliability {

ProcessFacts ReadProcessFacts() {
  ProcessFacts facts;
  {
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0, resident = 0;
    // statm counts in pages: 500 resident pages of 4096 bytes give 2048000 bytes.
    if (statm >> size >> resident) facts.residentBytes = resident * sysconf(_SC_PAGESIZE);
  }
#if defined(__GLIBC__)
  facts.heapBytes = static_cast<int64_t>(mallinfo2().uordblks);
#endif
  if (DIR* fds = opendir("/proc/self/fd")) {
    int64_t count = 0;
    while (const dirent* entry = readdir(fds)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(fds);
    facts.openFiles = count - 1;  // the listing's own descriptor
  }
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) facts.threads = std::stoll(line.substr(8));
  }
  return facts;
}

}  // namespace reliability

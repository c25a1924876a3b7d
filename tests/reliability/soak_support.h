// What the soak test compares before and after its cycles: the process's
// resident memory, its open files (handles on Windows) and its threads.
#pragma once

#include <cstdint>

namespace reliability {

struct ProcessFacts {
  int64_t residentBytes = -1;  // -1 when the system does not tell
  // Bytes the C library's allocator has handed out and not had back: the
  // program's own heap, also under an emulator, whose resident memory is the
  // emulator's (translated code included).  -1 when the allocator does not tell.
  int64_t heapBytes = -1;
  int64_t openFiles = -1;      // file descriptors; on Windows every kernel handle
  int64_t threads = -1;
};

ProcessFacts ReadProcessFacts();

}  // namespace reliability

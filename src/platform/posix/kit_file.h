// The file the kit was loaded from: libVarnelSDK.so, or the program itself
// when the kit's internals are linked statically.
#pragma once

#include <sys/types.h>

#include <climits>

namespace platform::posix {

struct KitFileInfo {
  bool found;
  bool inProgram;            // linked into the main program, not a library of its own
  char path[PATH_MAX];       // canonical path of the file
  char directory[PATH_MAX];  // canonical path of the folder that holds it
  dev_t device;
  ino_t inode;
};

// Worked out on the first call (thread-safe) and kept for the process.
const KitFileInfo& KitFile();

}  // namespace platform::posix

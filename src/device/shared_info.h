// SharedCameraInfo: the small block that every process which loads the kit
// shares — the camera count of the last initialisation made while no camera was
// open anywhere, the number of cameras open in all processes, and the last name
// read for each camera index.  Updated with plain stores (not interlocked).
#pragma once

#include <cstdint>

namespace kit {

constexpr int kNameCacheEntry = 14;  // 13 characters and the terminator

struct SharedCameraInfo {
  int32_t cameraCountAtInit;
  int32_t openCameraCount;
  char nameCache[10][kNameCacheEntry];
};

// The block of this process: the shared one, or a private one when the shared
// block could not be attached.
SharedCameraInfo& SharedInfo();

// Attach and detach, from the kit's load and unload.
void AttachSharedInfo();
void DetachSharedInfo();

}  // namespace kit

// SharedCameraInfo: the small block that every process which loads the kit
// shares — the camera count of the last initialisation made while no camera was
// open anywhere, the number of cameras open in all processes, and the last name
// read for each camera index.
//
// Any process of the user can change the block's bytes, or cut it short, behind
// the kit's back.  So every use is one step that no other thread or process can
// enter: the block is read whole, what cannot be true is mended and written
// back for every process to see (a count below zero or beyond any real use
// becomes the cameras this process has open; a name that is not terminated,
// not printable or not zero-padded becomes empty), and only then is the block
// read or changed.  When the shared block cannot be attached, or fails, the
// process goes on with a block of its own that starts from its own cameras.
// Every function may be called from any thread.
#pragma once

#include <cstdint>

namespace kit {

constexpr int kNameCacheEntry = 14;  // 13 characters and the terminator

// More cameras open at once than any real use (ten in each of a thousand
// processes): a count beyond it was written by something else.
constexpr int32_t kMaxOpenCameraCount = 10000;

// The block's layout.
struct SharedCameraInfo {
  int32_t cameraCountAtInit;
  int32_t openCameraCount;
  char nameCache[10][kNameCacheEntry];
};

// Cameras open in all processes together, as Open (+= 1) and Close (-= 1)
// count them: each change is one step of the block, and the count never goes
// below zero.
class OpenCameraCounter {
 public:
  void operator+=(int32_t opened) const;
  void operator-=(int32_t closed) const;
};

// The block's counter as Open and Close change it.
struct SharedCounters {
  OpenCameraCounter openCameraCount;
};
const SharedCounters& SharedInfo();

// VarnelSDK_Init's camera count: kept as cameraCountAtInit when no camera is
// open in any process.
void NoteInitialisationCount(int32_t cameraCount);
// The name query of a camera that is not open in this process: true when the
// cache answers (a camera is open somewhere and cameraCountAtInit equals
// `cameraCount`), with the entry in `name` (empty when none was kept); false
// when the camera is to be opened for the query.
bool CachedName(int32_t camera, int32_t cameraCount, char (&name)[kNameCacheEntry]);
// Keeps the name read from an open camera: its first 13 characters, or an empty
// entry when they are not printable.
void CacheName(int32_t camera, const char* name);

// The block as it is now (mended), and the cameras this process counts as open.
SharedCameraInfo ReadSharedInfo();
int32_t OwnOpenCameraCount();

// Attach (and mend) and detach, from the kit's load and unload.
void AttachSharedInfo();
void DetachSharedInfo();

}  // namespace kit

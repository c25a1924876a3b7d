// The block shared by every process that loads the kit: a section of the kit's
// own image that the loader maps shared instead of copy-on-write.  It holds the
// zeros of the image file when the first process maps it, lives as long as any
// process has the image loaded and is gone with the last one.  The section
// cannot shrink; a change copies it out and back under a named mutex that
// keeps out every other thread and process of the session (a holder that died
// leaves it abandoned, and the next waiter takes it over).
#include <cstring>

#include "platform/platform.h"
#include "platform/win32/win32.h"

namespace platform {
namespace {

constexpr std::size_t kSharedBlockSize = 256;
constexpr char kMutexName[] = "VarnelSDK.SharedBlock";

// Initialised, so that the bytes are in the image; "shared" marks the section
// readable, writable and shared.
__attribute__((section(".shared"), shared)) alignas(16) unsigned char
    g_sharedBlock[kSharedBlockSize] = {};

// The one attachment of this process: the block's size and the mutex.  Set at
// load and cleared at unload, when no other thread of the kit runs.
struct Attachment {
  std::size_t size;
  HANDLE mutex;
};
Attachment g_attachment{};

}  // namespace

void* AttachSharedBlock(std::size_t size) {
  if (size == 0 || size > kSharedBlockSize) return nullptr;
  if (g_attachment.mutex == nullptr) {
    g_attachment.mutex = CreateMutexA(nullptr, FALSE, kMutexName);
    if (g_attachment.mutex == nullptr) return nullptr;
  }
  g_attachment.size = size;
  return &g_attachment;
}

void DetachSharedBlock(void* block, std::size_t) {
  if (block != &g_attachment || g_attachment.mutex == nullptr) return;
  CloseHandle(g_attachment.mutex);
  g_attachment = Attachment{};
}

bool ChangeSharedBlock(void* block, SharedBlockChange change, void* context) {
  if (block != &g_attachment || change == nullptr || g_attachment.mutex == nullptr) return false;
  const DWORD wait = WaitForSingleObject(g_attachment.mutex, INFINITE);
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) return false;
  unsigned char bytes[kSharedBlockSize];
  std::memcpy(bytes, g_sharedBlock, g_attachment.size);
  if (change(bytes, g_attachment.size, context)) {
    std::memcpy(g_sharedBlock, bytes, g_attachment.size);
  }
  ReleaseMutex(g_attachment.mutex);
  return true;
}

}  // namespace platform

// The block shared by every process that loads the kit: a section of the kit's
// own image that the loader maps shared instead of copy-on-write.  It holds the
// zeros of the image file when the first process maps it, lives as long as any
// process has the image loaded and is gone with the last one, so attach and
// detach have nothing to do but hand out its address.
#include "platform/platform.h"

namespace platform {
namespace {

constexpr std::size_t kSharedBlockSize = 256;

// Initialised, so that the bytes are in the image; "shared" marks the section
// readable, writable and shared.
__attribute__((section(".shared"), shared)) alignas(16) unsigned char g_sharedBlock[kSharedBlockSize] = {};

}  // namespace

void* AttachSharedBlock(std::size_t size) {
  return size <= kSharedBlockSize ? g_sharedBlock : nullptr;
}

void DetachSharedBlock(void*, std::size_t) {}

}  // namespace platform

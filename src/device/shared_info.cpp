#include "device/shared_info.h"

#include "platform/platform.h"

namespace kit {
namespace {

SharedCameraInfo g_private{};
SharedCameraInfo* g_shared = nullptr;

}  // namespace

SharedCameraInfo& SharedInfo() { return g_shared != nullptr ? *g_shared : g_private; }

void AttachSharedInfo() {
  if (g_shared != nullptr) return;
  g_shared = static_cast<SharedCameraInfo*>(platform::AttachSharedBlock(sizeof(SharedCameraInfo)));
}

void DetachSharedInfo() {
  if (g_shared == nullptr) return;
  platform::DetachSharedBlock(g_shared, sizeof(SharedCameraInfo));
  g_shared = nullptr;
}

}  // namespace kit

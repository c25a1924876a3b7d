/*
 * Holds two process-wide values that any thread may read without a lock.
 */
#include "device/library_facts.h"

#include <atomic>

namespace kit {
namespace {

// Zero and false until set; each is stored separately, never as a pair.
std::atomic<int32_t> g_cameraCount{0};
std::atomic<bool> g_direct3DAvailable{false};

}  // namespace

bool Direct3DAvailable() { return g_direct3DAvailable.load(); }
int32_t CameraCount() { return g_cameraCount.load(); }
void SetDirect3DAvailable(bool available) { g_direct3DAvailable.store(available); }
void SetCameraCount(int32_t count) { g_cameraCount.store(count); }

}  // namespace kit

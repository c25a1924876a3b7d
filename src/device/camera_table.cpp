#include "device/camera_table.h"

#include <array>
#include <atomic>

#include "device/camera_device.h"

namespace kit {
namespace {

struct Slot {
  std::atomic<CameraDevice*> device{nullptr};
  std::atomic<int32_t> deliveries{0};  // delivery callbacks inside the slot
};

std::array<Slot, kMaxCameras> g_table;

// Depth of the kit's frame path on this thread (a callback may nest in another
// camera's delivery when the library delivers synchronously).
thread_local int32_t t_frameCallbackDepth = 0;

void AwaitNoDeliveries(Slot& slot) {
  for (int32_t inside = slot.deliveries.load(); inside != 0; inside = slot.deliveries.load()) {
    slot.deliveries.wait(inside);
  }
}

}  // namespace

CameraDevice* FindCamera(int32_t index) {
  if (!ValidCameraIndex(index)) return nullptr;
  return g_table[index].device.load();
}

CameraDevice* InstallCamera(int32_t index, std::unique_ptr<CameraDevice> device) {
  CameraDevice* raw = device.release();
  g_table[index].device.store(raw);
  return raw;
}

std::unique_ptr<CameraDevice> RemoveCamera(int32_t index) {
  Slot& slot = g_table[index];
  std::unique_ptr<CameraDevice> device(slot.device.exchange(nullptr));
  // A delivery that entered before the exchange may still use the record.
  AwaitNoDeliveries(slot);
  return device;
}

void WaitForDeliveries(int32_t index) {
  if (ValidCameraIndex(index)) AwaitNoDeliveries(g_table[index]);
}

DeliveryScope::DeliveryScope(int32_t index) : index_(index), device_(nullptr) {
  ++t_frameCallbackDepth;
  if (!ValidCameraIndex(index)) return;
  g_table[index].deliveries.fetch_add(1);
  device_ = g_table[index].device.load();
}

DeliveryScope::~DeliveryScope() {
  if (ValidCameraIndex(index_) && g_table[index_].deliveries.fetch_sub(1) == 1) {
    g_table[index_].deliveries.notify_all();
  }
  --t_frameCallbackDepth;
}

ProcessingScope::ProcessingScope() { ++t_frameCallbackDepth; }
ProcessingScope::~ProcessingScope() { --t_frameCallbackDepth; }

bool InsideFrameCallback() { return t_frameCallbackDepth > 0; }

}  // namespace kit

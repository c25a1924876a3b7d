/*
 * Maps camera indices to device records and counts the deliveries running in each slot. A delivery
 * raises its slot's count before it reads the pointer, and removal clears the pointer before it
 * waits for the count. A record is therefore handed back only once every delivery that could have
 * seen it has left.
 */
#include "api/camera_table.h"

#include <array>
#include <atomic>
#include <thread>

#include "device/camera_device.h"

namespace kit {
namespace {

struct Slot {
  std::atomic<CameraDevice*> device{nullptr};
  std::atomic<int32_t> deliveries{0};  // delivery callbacks inside the slot
};

std::array<Slot, kMaxCameras> g_table;

}  // namespace

CameraDevice* FindCamera(int32_t index) {
  if (!ValidCameraIndex(index)) return nullptr;
  return g_table[index].device.load();
}

// Takes over ownership; the slot keeps a bare pointer until RemoveCamera wraps it again. The index
// must be valid and the slot empty, since neither is checked.
CameraDevice* InstallCamera(int32_t index, std::unique_ptr<CameraDevice> device) {
  CameraDevice* raw = device.release();
  g_table[index].device.store(raw);
  return raw;
}

// Must not run inside a delivery of the same camera: that delivery's own count would keep the wait
// from ending.
std::unique_ptr<CameraDevice> RemoveCamera(int32_t index) {
  Slot& slot = g_table[index];
  std::unique_ptr<CameraDevice> device(slot.device.exchange(nullptr));
  // A delivery that entered before the exchange may still use the record.
  while (slot.deliveries.load() != 0) std::this_thread::yield();
  return device;
}

void WaitForDeliveries(int32_t index) {
  if (!ValidCameraIndex(index)) return;
  while (g_table[index].deliveries.load() != 0) std::this_thread::yield();
}

DeliveryScope::DeliveryScope(int32_t index) : index_(index), device_(nullptr) {
  if (!ValidCameraIndex(index)) return;
  g_table[index].deliveries.fetch_add(1);
  device_ = g_table[index].device.load();
}

DeliveryScope::~DeliveryScope() {
  // Same test as in the constructor, so an index that was never counted is not subtracted.
  if (ValidCameraIndex(index_)) g_table[index_].deliveries.fetch_sub(1);
}

}  // namespace kit

#include "device/camera_table.h"

#include <array>
#include <atomic>
#include <mutex>
#include <shared_mutex>

#include "device/camera_device.h"

namespace kit {
namespace {

// Readers share the gate, a change has it alone.  A change that waits holds
// the turnstile, so that readers arriving after it wait behind it instead of
// keeping it out for ever.
class Gate {
 public:
  void lock() {
    std::lock_guard<std::mutex> turn(turnstile_);
    rw_.lock();
  }
  bool try_lock() {
    std::unique_lock<std::mutex> turn(turnstile_, std::try_to_lock);
    return turn.owns_lock() && rw_.try_lock();
  }
  void unlock() { rw_.unlock(); }
  void lock_shared() {
    { std::lock_guard<std::mutex> turn(turnstile_); }
    rw_.lock_shared();
  }
  bool try_lock_shared() {
    {
      std::unique_lock<std::mutex> turn(turnstile_, std::try_to_lock);
      if (!turn.owns_lock()) return false;
    }
    return rw_.try_lock_shared();
  }
  void unlock_shared() { rw_.unlock_shared(); }

 private:
  std::mutex turnstile_;
  std::shared_mutex rw_;
};

struct Slot {
  std::atomic<CameraDevice*> device{nullptr};
  std::atomic<int32_t> deliveries{0};  // delivery callbacks inside the slot
  Gate gate;                           // exports: shared to read, alone to change
};

std::array<Slot, kMaxCameras> g_table;

// Depth of the kit's frame path on this thread (a callback may nest in another
// camera's delivery when the library delivers synchronously), and the cameras
// whose deliveries this thread is inside (a bit per index).
thread_local int32_t t_frameCallbackDepth = 0;
thread_local uint32_t t_deliveringCameras = 0;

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
  outer_ = t_deliveringCameras;
  t_deliveringCameras |= 1u << index;
}

DeliveryScope::~DeliveryScope() {
  if (ValidCameraIndex(index_)) {
    t_deliveringCameras = outer_;
    if (g_table[index_].deliveries.fetch_sub(1) == 1) g_table[index_].deliveries.notify_all();
  }
  --t_frameCallbackDepth;
}

ProcessingScope::ProcessingScope() { ++t_frameCallbackDepth; }
ProcessingScope::~ProcessingScope() { --t_frameCallbackDepth; }

bool InsideFrameCallback() { return t_frameCallbackDepth > 0; }

CameraHold::CameraHold(int32_t index, CameraAccess access) : index_(index), access_(access) {
  if (!ValidCameraIndex(index)) return;
  Slot& slot = g_table[index];
  if ((t_deliveringCameras & (1u << index)) == 0) {
    const bool exclusive = access == CameraAccess::kChange;
    if (InsideFrameCallback()) {
      locked_ = exclusive ? slot.gate.try_lock() : slot.gate.try_lock_shared();
      busy_ = !locked_;
      if (busy_) return;
    } else {
      if (exclusive) {
        slot.gate.lock();
      } else {
        slot.gate.lock_shared();
      }
      locked_ = true;
    }
  }
  device_ = slot.device.load();
}

CameraHold::~CameraHold() {
  if (!locked_) return;
  if (access_ == CameraAccess::kChange) {
    g_table[index_].gate.unlock();
  } else {
    g_table[index_].gate.unlock_shared();
  }
}

}  // namespace kit

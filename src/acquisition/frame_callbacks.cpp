#include "acquisition/frame_callbacks.h"

#include <chrono>

#include "device/camera_table.h"
#include "device/camera_device.h"
#include "usbio/qel_usbio.h"

namespace kit {
namespace {

constexpr uint32_t kFrameValueMask = 0x0FFFFFFFu;

inline int32_t RegionOf(uint32_t frameWord) { return static_cast<int32_t>(frameWord >> 28); }

// The application's callback of a region (0-4), when one is set.
void CallApplication(CameraDevice& device, int32_t region, uint8_t* buffer, uint32_t value) {
  const ApplicationCallback callback = device.acquisition.callbacks.Get(region);
  if (callback.function != nullptr) callback.function(buffer, value, callback.context);
}

// The application's callback in mode 1, timed: a callback that returns within
// kShortCallback keeps the streak of short ones growing, any other ends it.
void CallApplicationTimed(CameraDevice& device, int32_t region, uint8_t* buffer, uint32_t value) {
  AcquisitionState& acq = device.acquisition;
  const auto start = std::chrono::steady_clock::now();
  CallApplication(device, region, buffer, value);
  const bool isShort = std::chrono::steady_clock::now() - start < kShortCallback;
  const uint32_t streak = acq.delivery.shortCallbacks.load(std::memory_order_relaxed);
  acq.delivery.shortCallbacks.store(isShort ? (streak < kShortStreak ? streak + 1 : streak) : 0,
                                    std::memory_order_relaxed);
}

// The delivery this thread is in, for a request made from the application's
// callback: the device, and its frame's sequence number once published.
// Restored when the delivery ends: a delivery inside another one's callback
// leaves the outer one as it was.
struct DeliveryNote {
  const CameraDevice* device = nullptr;
  bool published = false;
  uint32_t sequence = 0;
};
thread_local DeliveryNote t_delivery;

class NoteDelivery {
 public:
  explicit NoteDelivery(const CameraDevice* device) : outer_(t_delivery) {
    t_delivery = {device, false, 0};
  }
  ~NoteDelivery() { t_delivery = outer_; }
  NoteDelivery(const NoteDelivery&) = delete;
  NoteDelivery& operator=(const NoteDelivery&) = delete;
  void Published(uint32_t sequence) { t_delivery = {t_delivery.device, true, sequence}; }

 private:
  DeliveryNote outer_;
};

}  // namespace

bool FirstServingFrame(CameraDevice& device, uint32_t* sequence) {
  if (t_delivery.device != &device) return false;
  *sequence = t_delivery.published ? t_delivery.sequence : device.acquisition.frames.NextSequence();
  return true;
}

void* CameraContext(int32_t camera) {
  return reinterpret_cast<void*>(static_cast<intptr_t>(camera));
}

int32_t CameraFromContext(void* context) {
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(context));
}

uint32_t ApplicationFrameValue(const CameraDevice& device, uint32_t frameWord) {
  const uint32_t value = frameWord & kFrameValueMask;
  if (device.acquisition.frameTagEnabled.load() != 1 || value == 0) return value;
  if (device.acquisition.regionZeroOnly.load() == 1) return value | 0xF0000000u;
  return value | (static_cast<uint32_t>(RegionOf(frameWord) + 1) << 28);
}

int32_t VARNEL_STDCALL DirectFrameCallback(uint8_t* buffer, uint32_t frameWord, void* context) {
  DeliveryScope scope(CameraFromContext(context));
  CameraDevice* device = scope.device();
  if (device == nullptr) return qel::kFrameCallbackResult;
  AcquisitionState& acq = device->acquisition;
  if (acq.stopping.load()) return qel::kFrameCallbackResult;
  NoteDelivery note(device);
  const int32_t region = RegionOf(frameWord);
  acq.delivery.frameRoiIndex.store(region);
  const uint32_t value = ApplicationFrameValue(*device, frameWord);
  if (region <= 4) {
    acq.frames.PublishRaw(region, buffer);
    if (acq.callbackMode.load() == 0) CallApplication(*device, region, buffer, value);
  }
  (void)acq.framesProcessed.load(std::memory_order_acquire);  // see its declaration
  return qel::kFrameCallbackResult;
}

int32_t VARNEL_STDCALL ProcessingFrameCallback(uint8_t* buffer, uint32_t frameWord,
                                               void* context) {
  DeliveryScope scope(CameraFromContext(context));
  CameraDevice* device = scope.device();
  if (device == nullptr) return qel::kFrameCallbackResult;
  AcquisitionState& acq = device->acquisition;
  if (acq.stopping.load()) return qel::kFrameCallbackResult;
  NoteDelivery note(device);
  const int32_t region = RegionOf(frameWord);
  acq.delivery.frameRoiIndex.store(region);
  const uint32_t value = ApplicationFrameValue(*device, frameWord);
  if (region > 4) {
    (void)acq.framesProcessed.load(std::memory_order_acquire);  // see its declaration
    return qel::kFrameCallbackResult;
  }
  RoiChannel* channel = device->Channel(region);
  const bool callApplication =
      acq.callbackMode.load() == 1 && channel != nullptr && channel->callbackEnabled.load() != 0;
  // The wake of a sleeping processing thread is a system call of several
  // microseconds, and the hand-over meets cache lines the processing thread
  // wrote.  An application whose callbacks have all been shorter than the wake
  // gets its callback first, before the kit touches anything the processing
  // thread writes: the processing thread then waits at most about as long as
  // the wake itself would have taken.  Any other callback comes after the
  // hand-over and the wake, so that the processing thread never waits for the
  // application's work.  Either way a snapshot asked for from the callback is
  // served by this frame or a later one (FirstServingFrame).
  const bool callFirst =
      callApplication && acq.delivery.shortCallbacks.load(std::memory_order_relaxed) >= kShortStreak;
  if (callFirst) CallApplicationTimed(*device, region, buffer, value);
  (void)acq.framesProcessed.load(std::memory_order_acquire);  // see its declaration
  if (channel != nullptr) {
    // The frame's facts travel together: its size is the region's size now.
    FrameView frame;
    frame.buffer = buffer;
    frame.roiIndex = region;
    frame.width = channel->width.load();
    frame.height = channel->height.load();
    frame.highBitDepth = acq.highBitDepth.load() == 1;
    frame.highBitDepthColor = HighBitDepthColour(acq.highBitDepthColor.load());
    frame.valid = (frameWord & kFrameValueMask) != 0;
    note.Published(acq.frames.Publish(frame));
    acq.frameArrived.Set();
  }
  if (callApplication && !callFirst) CallApplicationTimed(*device, region, buffer, value);
  return qel::kFrameCallbackResult;
}

}  // namespace kit

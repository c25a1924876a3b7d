#include "acquisition/frame_callbacks.h"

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

}  // namespace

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
  (void)acq.framesProcessed.load(std::memory_order_acquire);  // see its declaration
  const int32_t region = RegionOf(frameWord);
  acq.frameRoiIndex.store(region);
  const uint32_t value = ApplicationFrameValue(*device, frameWord);
  if (region > 4) return qel::kFrameCallbackResult;
  acq.frames.PublishRaw(region, buffer);
  if (acq.callbackMode.load() == 0) CallApplication(*device, region, buffer, value);
  return qel::kFrameCallbackResult;
}

int32_t VARNEL_STDCALL ProcessingFrameCallback(uint8_t* buffer, uint32_t frameWord,
                                               void* context) {
  DeliveryScope scope(CameraFromContext(context));
  CameraDevice* device = scope.device();
  if (device == nullptr) return qel::kFrameCallbackResult;
  AcquisitionState& acq = device->acquisition;
  if (acq.stopping.load()) return qel::kFrameCallbackResult;
  (void)acq.framesProcessed.load(std::memory_order_acquire);  // see its declaration
  const int32_t region = RegionOf(frameWord);
  acq.frameRoiIndex.store(region);
  const uint32_t value = ApplicationFrameValue(*device, frameWord);
  if (region > 4) return qel::kFrameCallbackResult;
  RoiChannel* channel = device->Channel(region);
  if (channel != nullptr) {
    // The frame's facts travel together: its size is the region's size now.
    FrameView frame;
    frame.buffer = buffer;
    frame.roiIndex = region;
    frame.width = channel->width.load();
    frame.height = channel->height.load();
    frame.highBitDepth = acq.highBitDepth.load() == 1;
    frame.highBitDepthColor = acq.highBitDepthColor.load() == 1;
    frame.valid = (frameWord & kFrameValueMask) != 0;
    acq.frames.Publish(frame);
    acq.frameArrived.Set();
  }
  if (acq.callbackMode.load() == 1 && channel != nullptr &&
      channel->callbackEnabled.load() != 0) {
    CallApplication(*device, region, buffer, value);
  }
  return qel::kFrameCallbackResult;
}

}  // namespace kit

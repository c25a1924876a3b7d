/*
 * Runs the start and stop sequences of a camera and stores the application's frame callbacks. A
 * start sets region 0's size and the display, then either starts the processing thread and
 * registers its callbacks or registers the direct callback alone, and starts the library last. A
 * stop first raises the stopping flag, which turns new deliveries away, then ends the thread,
 * stops the library and waits for deliveries still inside before it frees what they may use. The
 * acquisition record carries the state between these calls and the other threads.
 */
#include "acquisition/start_stop.h"

#include "acquisition/frame_callbacks.h"
#include "acquisition/processing_thread.h"
#include "device/camera_table.h"
#include "device/camera_device.h"
#include "display/live_view.h"
#include "params/exposure.h"
#include "platform/platform.h"
#include "sensor/region_select.h"
#include "usbio/properties.h"
#include "usbio/usb_io.h"
#include "video/recording.h"

namespace kit {
namespace {

constexpr uint32_t kTriggerResendDelayMs = 20;

// DirectFrameCallback serves both kDirect and kRaw; ProcessingFrameCallback serves kProcessing.
enum DeliveryKind : int32_t { kDirect = 0, kProcessing = 1, kRaw = 2 };

// The context is the camera index cast to a pointer, not the record's address: a delivery looks
// the device up by index and leaves when there is none.
int32_t Register(CameraDevice& device, int32_t kind, qel::FrameProc callback) {
  return usbio::SetCallback(device.cameraIndex, kind, callback, CameraContext(device.cameraIndex));
}

// Steps of the start that need the processing thread; on failure the thread is
// ended again before the code is returned.
int32_t StartProcessingPath(CameraDevice& device, int32_t callback) {
  const int32_t camera = device.cameraIndex;
  // The thread runs before any callback is registered, so a published frame has a taker from the
  // first delivery on.
  if (StartProcessingThread(device) != 0) return VARNEL_ERR_THREAD;
  int32_t result = Register(device, kProcessing, ProcessingFrameCallback);
  if (result == 0 && callback != 0) {
    device.Channel(0)->callbackEnabled.store(callback);
    // In mode 0 ProcessingFrameCallback does not call the application, so the raw kind is
    // registered to reach it through DirectFrameCallback.
    if (device.acquisition.callbackMode.load() == 0) result = Register(device, kRaw, DirectFrameCallback);
  }
  int32_t value = 0;
  if (result == 0) result = usbio::GetReg(camera, usbio::prop::kHighBitDepth, &value);
  if (result == 0) {
    device.acquisition.highBitDepth.store(value);
    result = usbio::GetReg(camera, usbio::prop::kHighBitDepthColor, &value);
  }
  if (result == 0) {
    device.acquisition.highBitDepthColor.store(value);
    // With property 120 at 1 and property 55 at 0, the 16-bit samples arrive as raw frames, which
    // need this registration to be paired with the region's next processed frame. After mode 0
    // above, it repeats the same registration.
    if (!HighBitDepthColour(value) && device.acquisition.highBitDepth.load() == 1) {
      result = Register(device, kRaw, DirectFrameCallback);
    }
  }
  if (result != 0) StopProcessingThread(device);
  return result;
}

// Region-zero flag and snapshot wait limit; -1 when either fails.
int32_t ReadFrameTiming(CameraDevice& device) {
  int32_t value = 0;
  if (ReadRegionZeroOnly(device, &value) != 0) return VARNEL_ERR_NOT_OPEN;
  device.acquisition.regionZeroOnly.store(value);
  return RenewSnapshotWaitLimit(device) != 0 ? VARNEL_ERR_NOT_OPEN : 0;
}

}  // namespace

int32_t StartCamera(CameraDevice& device, void* window, int32_t display, int32_t callback) {
  const int32_t camera = device.cameraIndex;
  // Cleared before the callbacks are registered, since both return at once while it is set.
  device.acquisition.stopping.store(false);
  if (device.acquisition.started.load()) return VARNEL_ERR_BUSY;

  // When no mode was applied yet, the device's current mode is read and written back unchanged.
  if (!device.geometry.modeApplied) {
    int32_t mode = 0;
    if (usbio::GetMode(camera, &mode) != 0 || usbio::SetMode(camera, mode) != 0) {
      return VARNEL_ERR_ARGUMENT;
    }
  }

  // Region 0's image size from the device: the size before bin/skip divided by
  // factor code + 1.  A failed report leaves the camera stopped.
  int32_t width = 0, height = 0, factor = 0, kind = 0;
  int32_t result = usbio::GetBinSkip(camera, &width, &height, &factor, &kind);
  if (result != 0) return result;
  // A width of 1280 with factor 1 becomes 640. A negative factor leaves the size undivided, which
  // also keeps -1 from giving a divisor of zero.
  const int32_t divisor = factor >= 0 ? factor + 1 : 1;
  RoiChannel* channel0 = device.Channel(0);
  // Stored before frames can arrive, because ProcessingFrameCallback copies the channel's size
  // into each frame it publishes.
  channel0->width.store(width / divisor);
  channel0->height.store(height / divisor);
  channel0->targetWindow = window;
  channel0->applicationWindow = window;
  channel0->displayEnabled.store(display);

  result = PrepareDisplay(device, channel0->width.load(), channel0->height.load(), 0);
  if (result != 0) return result;

  // Only a start without display and with callback mode 0 goes without the processing thread.
  const bool processing = display != 0 || device.acquisition.callbackMode.load() != 0;
  if (processing) {
    result = StartProcessingPath(device, callback);
  } else {
    result = Register(device, kDirect, DirectFrameCallback);
  }
  if (result != 0) return result;

  result = ReadFrameTiming(device);
  if (result == 0) result = usbio::Start(camera);
  if (result != 0) {
    // Does nothing when the direct path was taken, as no thread runs then.
    StopProcessingThread(device);
    return result;
  }
  // Set only once the library has started; until a stop clears it, another start returns
  // VARNEL_ERR_BUSY.
  device.acquisition.started.store(true);

  if (channel0->live.ownsWindow) ShowOwnWindow(*channel0);

  const int32_t trigger = device.geometry.triggerMode.load();
  if (trigger != kFreeRunningTrigger) {
    platform::SleepMs(kTriggerResendDelayMs);
    result = usbio::SetReg(camera, usbio::prop::kTriggerMode, trigger);
    if (result != 0) return result;
  }
  // A recording requested before the start begins now.
  if (channel0->recordAtStart.exchange(false)) {
    return StartRecording(device, channel0->width.load(), channel0->height.load());
  }
  return 0;
}

// The first device call that fails ends the sequence with its code and leaves the started flag as
// it was, so a later stop still goes through the thread's end.
int32_t StopCamera(CameraDevice& device, int32_t width, int32_t height, bool keepRegions,
                   bool keepTrigger) {
  (void)width;
  (void)height;
  const int32_t camera = device.cameraIndex;
  // Deliveries that begin after this return early. One already past its check can still publish a
  // frame after the clear below, which is why the slot is cleared again at the end.
  device.acquisition.stopping.store(true);
  device.acquisition.frames.Clear();

  int32_t running = 0;
  int32_t result = usbio::GetReg(camera, usbio::prop::kRunning, &running);
  if (result != 0) return result;

  const bool dualRegion = device.identity.DualRegion();
  if (running == 1 && !keepTrigger && device.geometry.triggerMode.load() != kFreeRunningTrigger && dualRegion &&
      device.Channel(1) != nullptr) {
    result = usbio::SetReg(camera, usbio::prop::kTriggerReset, 1);
    if (result == 0) result = usbio::SetReg(camera, usbio::prop::kTriggerMode, kFreeRunningTrigger);
    if (result != 0) return result;
    // Recording the new mode here makes the trigger step after the library's stop skip its own
    // write.
    device.geometry.triggerMode.store(kFreeRunningTrigger);
  }

  if (!keepRegions) {
    // Begins at 1: region 0's display is released further down whatever keepRegions says.
    for (int32_t k = 1; k < kRoiSlots; ++k) {
      if (RoiChannel* channel = device.Channel(k)) {
        ReleaseDisplay(device, k, channel->width.load(), channel->height.load(), 1);
      }
    }
    // Returns the device to a single region. The region count changes only after both register
    // writes have succeeded.
    if (device.identity.multiRoiCapable == 0 && running == 1 && dualRegion) {
      result = usbio::SetReg(camera, usbio::prop::kRegionSetSize, 1);
      if (result != 0) return result;
      device.geometry.region0Width = 0;
      device.geometry.region0Height = 0;
      device.geometry.region0Defined = 0;
      result = usbio::SetReg(camera, usbio::prop::kRegion, 1);
      if (result != 0) return result;
      device.geometry.roiCount.store(1);
    }
  }

  if (RoiChannel* channel0 = device.Channel(0)) {
    ReleaseDisplay(device, 0, channel0->width.load(), channel0->height.load(), 0);
  }
  // Joins the thread, so nothing reads the converted frame or feeds the recorder in the steps
  // below.
  if (device.acquisition.started.load()) StopProcessingThread(device);

  if (running == 1) {
    result = usbio::Stop(camera);
    if (result != 0) return result;
    if (!keepTrigger && device.geometry.triggerMode.load() != kFreeRunningTrigger) {
      result = usbio::SetReg(camera, usbio::prop::kTriggerMode, kFreeRunningTrigger);
      if (result != 0) return result;
      device.geometry.triggerMode.store(kFreeRunningTrigger);
    }
  }
  device.acquisition.started.store(false);
  if (RoiChannel* channel0 = device.Channel(0)) EndRecording(*channel0);

  device.acquisition.convertedFrame.reset();
  // Reset together with the buffer, because ConvertedFrame compares this size with the bytes it
  // needs.
  device.acquisition.convertedFrameSize = 0;
  // The library has stopped and the processing thread has ended: once the
  // deliveries still inside the kit have left, deleted channels can go.
  WaitForDeliveries(camera);
  device.acquisition.frames.Clear();  // nothing left may point into the library's ring
  device.FreeRetiredChannels();
  return 0;
}

// Stores the callback for the selected region, or for region 0 when the model has no regions or
// the zero-only flag is 1. With region 2 selected and the flag at 0, slot 2 is set and the call
// returns 0 without looking at the mode, which belongs to region 0 alone.
int32_t SetFrameCallback(CameraDevice& device, int32_t mode, FrameCallback function,
                         void* context) {
  int32_t region = 0;
  if (device.identity.RegionModel()) {
    int32_t selected = 0;
    int32_t zeroOnly = 0;
    if (SelectedRoiIndex(device, &selected) != 0) return VARNEL_ERR_NOT_OPEN;
    if (ReadRegionZeroOnly(device, &zeroOnly) != 0) return VARNEL_ERR_NOT_OPEN;
    // Region indices 0-4 address the five callback slots; others none.
    if (selected < 0 || selected >= kRoiSlots) return VARNEL_ERR_NOT_OPEN;
    region = zeroOnly == 1 ? 0 : selected;
  }
  device.acquisition.callbacks.Set(region, {function, context});
  if (region != 0) return 0;
  if (mode != 0 && mode != 1) return VARNEL_ERR_ARGUMENT;
  device.acquisition.callbackMode.store(mode);
  return 0;
}

}  // namespace kit

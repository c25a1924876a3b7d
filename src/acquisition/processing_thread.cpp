#include "acquisition/processing_thread.h"

#include <atomic>
#include <chrono>
#include <new>
#include <system_error>
#include <thread>

#include "acquisition/reduce.h"
#include "device/camera_device.h"
#include "display/live_view.h"
#include "platform/platform.h"
#include "snapshot/snapshot_request.h"
#include "video/recording.h"

namespace kit {
namespace {

std::atomic<FrameWait> g_frameWait{FrameWait::kEvent};

// The 8-bit frame of a region of width x height: 11520000 bytes when several
// regions are in use, else the region's size; never smaller than the region
// needs (the buffer grows rather than the reduction writing past it).
uint8_t* ConvertedFrame(CameraDevice& device, std::size_t needed) {
  constexpr std::size_t kMultiRegionSize = 11520000;
  if (device.convertedFrame == nullptr || device.convertedFrameSize < needed) {
    std::size_t size = device.roiCount.load() > 1 ? kMultiRegionSize : needed;
    if (size < needed) size = needed;
    device.convertedFrame.reset(new (std::nothrow) uint8_t[size]);
    device.convertedFrameSize = device.convertedFrame != nullptr ? size : 0;
  }
  return device.convertedFrame.get();
}

// Waits for a frame; false when the thread is to leave.
bool WaitForFrame(CameraDevice& device) {
  if (device.newFrame.load()) return true;
  if (g_frameWait.load() == FrameWait::kPolling) {
    for (uint32_t polls = 0;;) {
      platform::SleepMs(1);
      if (++polls >= kReprocessAfterMs) return true;  // the latest frame again
      if (!device.processingRunning.load()) return false;
      if (device.newFrame.load()) return true;
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReprocessAfterMs);
  for (;;) {
    if (!device.processingRunning.load()) return false;
    if (device.newFrame.load()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return true;  // go on with the latest frame again
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    device.frameArrived.WaitFor(static_cast<uint32_t>(left.count()));
  }
}

void ProcessFrame(CameraDevice& device) {
  const int32_t roiIndex = device.frameRoiIndex.load() & 0xFF;
  device.newFrame.store(false);
  RoiChannel* channel = device.Channel(roiIndex);
  uint8_t* frame = device.frameBuffer.load();
  if (roiIndex > 4 || channel == nullptr || frame == nullptr) return;
  const int32_t width = channel->width.load();
  const int32_t height = channel->height.load();
  const uint8_t* pixels = frame;
  if (device.highBitDepth.load() == 1 && device.highBitDepthColor.load() == 1) {
    if (width <= 0 || height <= 0) return;
    const std::size_t needed = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
    uint8_t* converted = ConvertedFrame(device, needed);
    if (converted == nullptr) return;
    Reduce16To8(frame, converted, width, height, 3, width * 6, width * 3);
    pixels = converted;
  }
  if (channel->displayEnabled.load() != 0 && channel->frameValid.load() != 0 &&
      device.displayReady.load()) {
    DrawFrame(*channel, pixels, width, height, device.renderMode.load());
  }
  if (channel->recording.load()) FeedRecorder(device, *channel, height, width, pixels);
  if (device.saveRequest.load() != 0) EncodeSnapshot(device, width, height);
}

void ProcessingThreadProc(CameraDevice* device) {
  while (device->processingRunning.load()) {
    if (!WaitForFrame(*device)) break;
    ProcessFrame(*device);
    device->framesProcessed.store(device->framesProcessed.load(std::memory_order_relaxed) + 1,
                                  std::memory_order_release);
  }
  device->processingDoneEvent.Set();
}

}  // namespace

void SetFrameWait(FrameWait wait) { g_frameWait.store(wait); }

int32_t StartProcessingThread(CameraDevice& device) {
  if (device.processingThread.joinable()) StopProcessingThread(device);
  device.newFrame.store(false);
  device.processingDoneEvent.ResetEvent();
  device.processingRunning.store(true);
  try {
    device.processingThread = std::thread(ProcessingThreadProc, &device);
  } catch (const std::system_error&) {
    device.processingRunning.store(false);
    return 1;
  }
  return 0;
}

void StopProcessingThread(CameraDevice& device) {
  if (!device.processingThread.joinable()) return;
  device.newFrame.store(true);
  device.processingRunning.store(false);
  device.frameArrived.Set();
  device.processingDoneEvent.Wait();
  device.processingThread.join();
}

}  // namespace kit

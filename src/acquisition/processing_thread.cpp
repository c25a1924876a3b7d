#include "acquisition/processing_thread.h"

#include <atomic>
#include <chrono>
#include <new>
#include <system_error>

#include "acquisition/reduce.h"
#include "device/camera_device.h"
#include "device/camera_table.h"
#include "display/live_view.h"
#include "platform/platform.h"
#include "snapshot/snapshot_request.h"
#include "video/recording.h"

namespace kit {
namespace {

std::atomic<FrameWait> g_frameWait{FrameWait::kEvent};

// The 8-bit frame of a region: 11520000 bytes when several regions are in use,
// else the region's size; never smaller than the region needs (the buffer grows
// rather than the reduction writing past it).
uint8_t* ConvertedFrame(CameraDevice& device, std::size_t needed) {
  constexpr std::size_t kMultiRegionSize = 11520000;
  AcquisitionState& acq = device.acquisition;
  if (acq.convertedFrame == nullptr || acq.convertedFrameSize < needed) {
    std::size_t size = device.geometry.roiCount.load() > 1 ? kMultiRegionSize : needed;
    if (size < needed) size = needed;
    acq.convertedFrame.reset(new (std::nothrow) uint8_t[size]);
    acq.convertedFrameSize = acq.convertedFrame != nullptr ? size : 0;
  }
  return acq.convertedFrame.get();
}

// Waits for a frame; false when the thread is to leave.
bool WaitForFrame(AcquisitionState& acq) {
  if (acq.frames.Pending()) return true;
  if (g_frameWait.load() == FrameWait::kPolling) {
    for (uint32_t polls = 0;;) {
      platform::SleepMs(1);
      if (++polls >= kReprocessAfterMs) return true;  // the latest frame again
      if (!acq.processingRunning.load()) return false;
      if (acq.frames.Pending()) return true;
    }
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kReprocessAfterMs);
  for (;;) {
    if (!acq.processingRunning.load()) return false;
    if (acq.frames.Pending()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return true;  // go on with the latest frame again
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    acq.frameArrived.WaitFor(static_cast<uint32_t>(left.count()));
  }
}

void ProcessFrame(CameraDevice& device) {
  AcquisitionState& acq = device.acquisition;
  FrameView frame;
  if (!acq.frames.Take(&frame)) return;
  RoiChannel* channel = device.Channel(frame.roiIndex);
  if (channel == nullptr) return;
  // Who takes this frame, read once: the same answers decide the reduction and
  // the hand-overs below.
  const bool draw =
      channel->displayEnabled.load() != 0 && frame.valid && device.display.ready.load();
  const bool record = channel->recording.load();
  const bool snapshot = device.snapshot.request.load() != kSnapshotIdle;
  frame.pixels = frame.buffer;
  if (frame.highBitDepth && frame.highBitDepthColor) {
    if (frame.width <= 0 || frame.height <= 0) return;
    // The 8-bit frame is made only for a consumer of 8-bit pixels: not for the
    // application's callbacks (they get the library's buffer) nor for a 16-bit
    // TIFF snapshot.  Without it the frame carries no 8-bit pixels at all.
    frame.pixels = nullptr;
    if (draw || record || (snapshot && SnapshotTakesEightBit(device, frame))) {
      const std::size_t needed =
          static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height) * 3;
      uint8_t* converted = ConvertedFrame(device, needed);
      if (converted == nullptr) return;
      Reduce16To8(frame.buffer, converted, frame.width, frame.height, 3, frame.width * 6,
                  frame.width * 3);
      acq.framesReduced.store(acq.framesReduced.load(std::memory_order_relaxed) + 1,
                              std::memory_order_relaxed);
      frame.pixels = converted;
    }
  }
  if (draw) DrawFrame(*channel, frame, device.display.renderMode.load());
  if (record) FeedRecorder(*channel, frame);
  if (snapshot) EncodeSnapshot(device, frame);
}

}  // namespace

void SetFrameWait(FrameWait wait) { g_frameWait.store(wait); }

void ProcessingThread::Run() {
  AcquisitionState& acq = device_.acquisition;
  ProcessingScope scope;  // exports called from the consumers know where they run
  while (acq.processingRunning.load()) {
    if (!WaitForFrame(acq)) break;
    ProcessFrame(device_);
    acq.framesProcessed.store(acq.framesProcessed.load(std::memory_order_relaxed) + 1,
                              std::memory_order_release);
  }
  done_.Set();
}

int32_t ProcessingThread::Start() {
  if (thread_.joinable()) Stop();
  AcquisitionState& acq = device_.acquisition;
  done_.ResetEvent();
  acq.processingRunning.store(true);
  try {
    thread_ = std::thread(&ProcessingThread::Run, this);
  } catch (const std::system_error&) {
    acq.processingRunning.store(false);
    return 1;
  }
  return 0;
}

void ProcessingThread::Stop() {
  if (!thread_.joinable()) return;
  AcquisitionState& acq = device_.acquisition;
  acq.frames.Poke();
  acq.processingRunning.store(false);
  acq.frameArrived.Set();
  done_.Wait();
  thread_.join();
  // A snapshot the thread handed on is finished before the stop returns, as
  // one written on the thread itself would be.
  EndSnapshotWriter(device_);
}

int32_t StartProcessingThread(CameraDevice& device) { return device.processing.Start(); }
void StopProcessingThread(CameraDevice& device) { device.processing.Stop(); }

}  // namespace kit

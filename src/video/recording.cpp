#include "video/recording.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "VarnelSDK.h"
#include "device/camera_device.h"
#include "platform/platform.h"
#include "sensor/model_catalogue.h"
#include "sensor/region_select.h"
#include "usbio/usb_io.h"
#include "video/avi_file.h"
#include "util/file_name.h"
#include "video/recorder_state.h"

namespace kit {

namespace {

// How long the recording thread waits for a frame before it looks at the
// clock and at a stop request again.
constexpr uint32_t kFrameWaitMs = 100;

// a x b, or the largest value when the product does not fit.
uint64_t SaturatingProduct(uint64_t a, uint64_t b) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
  return a * b;
}

// Opens the file; 0, VARNEL_ERR_RESOURCE (buffer, frame rate or file), -3 (disk space).
int32_t StartRecorder(RoiChannel& channel, RecorderState& state) {
  channel.recorderIdle.store(true);
  state.file = std::make_unique<CAVIFile>();
  const int64_t frameBytes = CAVIFile::FrameBytes(state.width, state.height);
  if (state.width <= 0 || state.height <= 0 || frameBytes <= 0 || frameBytes > 0x7FFFFFFF) {
    return VARNEL_ERR_RESOURCE;
  }
  state.frameBytes = static_cast<int32_t>(frameBytes);
  {
    std::lock_guard<std::mutex> lock(state.bufferMutex);
    if (channel.recordBuffer == nullptr) {
      channel.recordBuffer.reset(new (std::nothrow) uint8_t[state.frameBytes]);
    }
    if (channel.recordBuffer == nullptr) return VARNEL_ERR_RESOURCE;
  }
  float rate = 0;
  if (usbio::CalcFps(state.device->cameraIndex, &rate) != 0) return VARNEL_ERR_RESOURCE;
  // Below 1 frame per second, or NaN.
  if (!(rate >= 1.0f) || rate > 2147483647.0f) return VARNEL_ERR_RESOURCE;
  const int32_t fps = static_cast<int32_t>(rate);
  // rate x seconds x F: a product of values the application and the library
  // choose, which a volume of any size cannot hold once it saturates.
  const uint64_t neededKb =
      SaturatingProduct(SaturatingProduct(static_cast<uint64_t>(fps),
                                          static_cast<uint64_t>(channel.recordSeconds)),
                        static_cast<uint64_t>(frameBytes)) /
      1024;
  uint64_t freeBytes = 0;
  if (platform::VolumeFreeBytes(channel.aviFileName.get(), &freeBytes) &&
      neededKb >= freeBytes / 1024) {
    return VARNEL_ERR_DISK_SPACE;
  }
  if (!state.file->Open(channel.aviFileName.get(), state.width, state.height, fps,
                       channel.recordSeconds)) {
    return VARNEL_ERR_RESOURCE;
  }
  return 0;
}

// Finishes the file and releases what the recording used; once only.  A file
// that could not be finished whole leaves VARNEL_ERR_DISK_SPACE as the
// recording's result, set before `recording` clears so that the state never
// reads as a clean end.
void StopRecorder(RoiChannel& channel, RecorderState& state) {
  std::lock_guard<std::mutex> lock(state.bufferMutex);
  if (state.finished) return;
  state.finished = true;
  if (state.file != nullptr && !state.file->Close(state.frameBytes)) {
    channel.recordResult.store(VARNEL_ERR_DISK_SPACE);
  }
  channel.recording.store(false);
  state.file.reset();
  channel.recordBuffer.reset();
}

void RecordingThread(RoiChannel* channel, RecorderState* state) {
  channel->recordResult.store(0);
  const int32_t result = StartRecorder(*channel, *state);
  channel->recordResult.store(result);
  if (result == 0) channel->recording.store(true);
  state->started.Set();
  if (result == 0) {
    // Any positive number of seconds, measured without wrapping.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(channel->recordSeconds);
    for (;;) {
      const bool frame = channel->recordFrameEvent->WaitFor(kFrameWaitMs);
      if (frame) channel->recordFrameEvent->ResetEvent();
      if (state->stopRequested.load() || !state->device->acquisition.processingRunning.load()) break;
      if (frame && !channel->recorderIdle.load()) {
        // A frame that the file cannot take (the largest file of the volume,
        // or every part of the super index full) ends the recording here with
        // a complete file, cut short: the state says so as for a full volume.
        if (state->file->WouldOverflow(state->frameBytes)) {
          channel->recordResult.store(VARNEL_ERR_DISK_SPACE);
          break;
        }
        const bool written = state->file->WriteFrame(channel->recordBuffer.get(), state->frameBytes);
        channel->recorderIdle.store(true);
        if (!written) {
          // The volume is full (or the file cannot be written): the recording
          // ends here with the frames written so far.
          channel->recordResult.store(VARNEL_ERR_DISK_SPACE);
          break;
        }
      }
      if (std::chrono::steady_clock::now() >= end) break;
    }
  }
  StopRecorder(*channel, *state);
  state->threadDone.store(true);
}

}  // namespace

int32_t SaveAvi(CameraDevice& device, const char* fileName, int32_t seconds) {
  if (fileName == nullptr || strnlen(fileName, kTextBufferSize) >= kTextBufferSize) {
    return VARNEL_ERR_ARGUMENT;
  }
  int32_t roiIndex = 0;
  const int32_t region = RequestRegion(device, &roiIndex);
  if (region != 0) return region;
  RoiChannel* channel = device.Channel(roiIndex);
  if (device.geometry.roiCount.load() < roiIndex + 1 || channel == nullptr) return VARNEL_ERR_NOT_OPEN;
  if (channel->recording.load() ||
      (channel->recorder != nullptr && !channel->recorder->threadDone.load())) {
    return VARNEL_ERR_BUSY;
  }
  std::memcpy(channel->aviFileName.get(), fileName, std::strlen(fileName) + 1);
  if (seconds <= 0 || !EndsWithExtension(fileName, "avi")) return VARNEL_ERR_ARGUMENT;
  channel->recordSeconds = seconds;
  if (device.acquisition.started.load()) {
    return StartRecording(device, channel->width.load(), channel->height.load());
  }
  channel->recordAtStart.store(true);
  return 0;
}

int32_t StartRecording(CameraDevice& device, int32_t width, int32_t height) {
  int32_t roiIndex = 0;
  if (device.identity.RegionModel()) {
    int32_t selected = 0;
    if (SelectedRoiIndex(device, &selected) == 0) roiIndex = selected;  // else region 0
  }
  // Region number 0 (index -1) and indices past the channels never reach a thread.
  RoiChannel* channel = device.Channel(roiIndex);
  if (channel == nullptr) return VARNEL_ERR_NOT_OPEN;
  EndRecording(*channel);  // joins the finished thread of an earlier recording
  if (channel->recorder == nullptr) channel->recorder = std::make_unique<RecorderState>();
  if (channel->recordFrameEvent == nullptr) {
    channel->recordFrameEvent = std::make_unique<platform::Event>(platform::Event::Reset::kManual);
  }
  RecorderState* state = channel->recorder.get();
  {
    std::lock_guard<std::mutex> lock(state->bufferMutex);
    state->finished = false;
  }
  channel->recordFrameEvent->ResetEvent();
  state->device = &device;
  state->width = width;
  state->height = height;
  state->stopRequested.store(false);
  state->threadDone.store(false);
  try {
    state->thread = std::thread(RecordingThread, channel, state);
  } catch (const std::system_error&) {
    state->finished = true;
    state->threadDone.store(true);
    return VARNEL_ERR_RESOURCE;
  }
  state->started.Wait();
  const int32_t result = channel->recordResult.load();
  if (result != 0) EndRecording(*channel);  // the thread has nothing more to do: let it end
  return result;
}

void FeedRecorder(RoiChannel& channel, const FrameView& frame) {
  // recording is set only after the recorder exists, which then stays.
  if (!channel.recording.load() || !channel.recorderIdle.load()) return;
  RecorderState* state = channel.recorder.get();
  std::unique_lock<std::mutex> lock(state->bufferMutex, std::try_to_lock);
  if (!lock.owns_lock() || state->finished || channel.recordBuffer == nullptr) return;
  // A frame of another size than the recording's is not recorded.
  if (frame.width != state->width || frame.height != state->height) return;
  CAVIFile::CopyRowsFlippedPadded(frame.pixels, frame.width, frame.height,
                                  channel.recordBuffer.get());
  channel.recorderIdle.store(false);  // the buffer is the recording thread's now
  channel.recordFrameEvent->Set();
}

void EndRecording(RoiChannel& channel) {
  RecorderState* state = channel.recorder.get();
  if (state == nullptr) return;
  state->stopRequested.store(true);
  if (channel.recordFrameEvent != nullptr) channel.recordFrameEvent->Set();
  if (state->thread.joinable()) state->thread.join();
}

uint32_t FreeDiskSpaceKb(const char* path) {
  uint64_t freeBytes = 0;
  if (path == nullptr || !platform::VolumeFreeBytes(path, &freeBytes)) return 0xFFFFFFFFu;
  const uint64_t kb = freeBytes / 1024;
  return kb >= 0xFFFFFFFFull ? 0xFFFFFFFEu : static_cast<uint32_t>(kb);
}

}  // namespace kit

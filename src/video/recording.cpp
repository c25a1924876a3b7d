#include "video/recording.h"

#include <algorithm>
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

bool FrameRing::Reserve(int32_t bytes) {
  Clear();
  if (bytes == slotBytes_ && bytes > 0) return true;
  for (auto& slot : slots_) slot.reset();
  slotBytes_ = 0;
  if (bytes <= 0) return false;
  for (auto& slot : slots_) {
    slot.reset(new (std::nothrow) uint8_t[static_cast<std::size_t>(bytes)]);
    if (slot == nullptr) {
      for (auto& made : slots_) made.reset();
      return false;
    }
  }
  slotBytes_ = bytes;
  return true;
}

uint8_t* FrameRing::FreeSlot() const {
  const int32_t head = head_.load(std::memory_order_relaxed);
  // Acquire: the consumer is done with the slot it released.
  if (slotBytes_ == 0 || Distance(head, tail_.load(std::memory_order_acquire)) >= kSlots) return nullptr;
  return slots_[head % kSlots].get();
}

const uint8_t* FrameRing::Oldest() const {
  const int32_t tail = tail_.load(std::memory_order_relaxed);
  // Acquire: the producer's copy into the slot is complete.
  if (tail == head_.load(std::memory_order_acquire)) return nullptr;
  return slots_[tail % kSlots].get();
}

namespace {

// How long the recording thread waits for a frame before it looks at the
// clock and at a stop request again.
constexpr uint32_t kFrameWaitMs = 100;

// a x b, or the largest value when the product does not fit.
uint64_t SaturatingProduct(uint64_t a, uint64_t b) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
  return a * b;
}

// Opens the file; 0, VARNEL_ERR_RESOURCE (frame ring, frame rate or file), -3 (disk space).
int32_t StartRecorder(RoiChannel& channel, RecorderState& state) {
  state.file = std::make_unique<CAVIFile>();
  const int64_t frameBytes = CAVIFile::FrameBytes(state.width, state.height);
  if (state.width <= 0 || state.height <= 0 || frameBytes <= 0 || frameBytes > 0x7FFFFFFF) {
    return VARNEL_ERR_RESOURCE;
  }
  state.frameBytes = static_cast<int32_t>(frameBytes);
  {
    std::lock_guard<std::mutex> lock(state.queueMutex);
    if (!state.ring.Reserve(state.frameBytes)) return VARNEL_ERR_RESOURCE;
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

// Both threads count drops (the processing thread when every slot is full,
// the recording thread after a failed write), so the counts are added to.
void CountUp(std::atomic<uint64_t>& counter, uint64_t n = 1) {
  counter.fetch_add(n, std::memory_order_relaxed);
}

// Writes the oldest queued frame; false when the recording must end here (the
// file is full or the write failed; recordResult then says -3).  The frame is
// written or counted as dropped either way.
bool WriteOldest(RoiChannel& channel, RecorderState& state, const uint8_t* frame) {
  // A frame that the file cannot take (the largest file of the volume, or every
  // part of the super index full) ends the recording with a complete file, cut
  // short: the state says so as for a full volume.
  const bool fits = !state.file->WouldOverflow(state.frameBytes);
  const bool written = fits && state.file->WriteFrame(frame, state.frameBytes);
  state.ring.Release();
  CountUp(written ? state.framesWritten : state.framesDropped);
  // A failed write: the volume is full (or the file cannot be written).
  if (!written) channel.recordResult.store(VARNEL_ERR_DISK_SPACE);
  return written;
}

// Finishes the file and releases what the recording used; once only.  No
// frame enters the ring after `finished` is set; the frames queued by then
// are written, or counted as dropped once the file takes no more.  A file
// that could not be finished whole leaves VARNEL_ERR_DISK_SPACE as the
// recording's result, set before `recording` clears so that the state never
// reads as a clean end.
void StopRecorder(RoiChannel& channel, RecorderState& state) {
  {
    std::lock_guard<std::mutex> lock(state.queueMutex);
    if (state.finished) return;
    state.finished = true;
  }
  if (state.file != nullptr) {
    bool writing = state.file->IsOpen() && channel.recordResult.load() != VARNEL_ERR_DISK_SPACE;
    while (const uint8_t* frame = state.ring.Oldest()) {
      if (writing) {
        writing = WriteOldest(channel, state, frame);
      } else {
        state.ring.Release();
        CountUp(state.framesDropped);
      }
    }
    if (!state.file->Close(state.frameBytes)) {
      channel.recordResult.store(VARNEL_ERR_DISK_SPACE);
      // Frames written whole before a failure that the finished file could not
      // keep (Close drops frames from the end until its index fits).
      const uint64_t kept = static_cast<uint64_t>(std::max(state.file->FrameCount(), 0));
      const uint64_t written = state.framesWritten.load(std::memory_order_relaxed);
      if (kept < written) {
        state.framesWritten.store(kept, std::memory_order_relaxed);
        CountUp(state.framesDropped, written - kept);
      }
    }
  } else {
    state.ring.Clear();
  }
  channel.recording.store(false);
  state.file.reset();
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
      if (state->stopRequested.load() || !state->device->acquisition.processingRunning.load()) break;
      if (std::chrono::steady_clock::now() >= end) break;
      const uint8_t* frame = state->ring.Oldest();
      if (frame == nullptr) {
        // Publish comes before the Set: a frame queued after this look sets
        // the event, and the wait returns at once.
        state->frameQueued.WaitFor(kFrameWaitMs);
        continue;
      }
      if (!WriteOldest(*channel, *state, frame)) break;
    }
  }
  StopRecorder(*channel, *state);
  state->threadDone.store(true);
}

}  // namespace

void FinishRecording(RoiChannel& channel) {
  if (channel.recorder != nullptr) StopRecorder(channel, *channel.recorder);
}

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
  RecorderState* state = channel->recorder.get();
  {
    // No recording runs (EndRecording joined it), so the processing thread
    // leaves the ring and the counts alone.
    std::lock_guard<std::mutex> lock(state->queueMutex);
    state->finished = false;
    state->ring.Clear();
    state->framesOffered.store(0);
    state->framesWritten.store(0);
    state->framesDropped.store(0);
  }
  state->frameQueued.ResetEvent();
  state->device = &device;
  state->width = width;
  state->height = height;
  state->stopRequested.store(false);
  state->threadDone.store(false);
  try {
    state->thread = std::thread(RecordingThread, channel, state);
  } catch (const std::system_error&) {
    {
      std::lock_guard<std::mutex> lock(state->queueMutex);
      state->finished = true;
    }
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
  if (!channel.recording.load()) return;
  RecorderState* state = channel.recorder.get();
  // Busy only while the recording thread reserves the ring or ends the
  // recording: the frame then belongs to no recording.
  // `recording` again under the lock: a frame read as recording before the
  // previous recording ended must not enter the ring before the next one has
  // reserved it and opened its file.
  std::unique_lock<std::mutex> lock(state->queueMutex, std::try_to_lock);
  if (!lock.owns_lock() || state->finished || !channel.recording.load()) return;
  // A frame of another size than the recording's is not recorded.
  if (frame.width != state->width || frame.height != state->height || frame.pixels == nullptr) return;
  CountUp(state->framesOffered);
  uint8_t* slot = state->ring.FreeSlot();
  if (slot == nullptr) {
    CountUp(state->framesDropped);  // every slot waits for the file
    return;
  }
  CAVIFile::CopyRowsFlippedPadded(frame.pixels, frame.width, frame.height, slot);
  state->ring.Publish();
  state->frameQueued.Set();
}

RecordingCounts RecorderCounts(const RoiChannel& channel) {
  RecordingCounts counts;
  if (const RecorderState* state = channel.recorder.get()) {
    counts.offered = state->framesOffered.load(std::memory_order_relaxed);
    counts.written = state->framesWritten.load(std::memory_order_relaxed);
    counts.dropped = state->framesDropped.load(std::memory_order_relaxed);
  }
  return counts;
}

void EndRecording(RoiChannel& channel) {
  RecorderState* state = channel.recorder.get();
  if (state == nullptr) return;
  state->stopRequested.store(true);
  state->frameQueued.Set();
  if (state->thread.joinable()) state->thread.join();
}

uint32_t FreeDiskSpaceKb(const char* path) {
  uint64_t freeBytes = 0;
  if (path == nullptr || !platform::VolumeFreeBytes(path, &freeBytes)) return 0xFFFFFFFFu;
  const uint64_t kb = freeBytes / 1024;
  return kb >= 0xFFFFFFFFull ? 0xFFFFFFFEu : static_cast<uint32_t>(kb);
}

}  // namespace kit

#include "snapshot/snapshot_request.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "VarnelSDK.h"
#include "acquisition/frame_callbacks.h"
#include "device/camera_device.h"
#include "device/camera_table.h"
#include "platform/platform.h"
#include "sensor/region_select.h"
#include "snapshot/bmp_writer.h"
#include "snapshot/jpeg_writer.h"
#include "snapshot/tiff_writer.h"
#include "util/file_name.h"

namespace kit {
namespace {

enum class Format { kNone, kJpeg, kBmp, kTiff };

constexpr uint32_t kMissingFilePauseMs = 1000;

// The writer chosen by the last three characters, compared without letter case
// in the order jpg, bmp, tif.
Format FormatOf(const char* name) {
  if (EndsWithExtension(name, "jpg")) return Format::kJpeg;
  if (EndsWithExtension(name, "bmp")) return Format::kBmp;
  if (EndsWithExtension(name, "tif")) return Format::kTiff;
  return Format::kNone;
}

// Ends the request of `ticket` with `result` (0 written, -1 no file) unless a
// later one has ended already.  Under nameMutex; the caller wakes the waiters.
void EndTicket(SnapshotState& snapshot, uint64_t ticket, int32_t result) {
  if (ticket > snapshot.endedTicket) {
    snapshot.endedTicket = ticket;
    snapshot.endedResult = result;
  }
}

// Waits until the request of `ticket` has ended, at most snapshotWaitLimit + 1
// ms; its result.  When the time is up and the request is still pending it is
// withdrawn, so that a request answered with -1 is never written later; a
// write that is under way then is waited for and decides.
int32_t WaitForSnapshot(SnapshotState& snapshot, uint64_t ticket) {
  const int64_t limitMs = std::max<int64_t>(0, int64_t{snapshot.waitLimit.load()} + 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  std::unique_lock<std::mutex> lock(snapshot.nameMutex);
  for (;;) {
    if (snapshot.endedTicket >= ticket) return snapshot.endedResult;
    const int32_t request = snapshot.request.load();
    if (request == kSnapshotWriting) {
      snapshot.writeOver.wait(lock);  // a write ends whatever its outcome
      continue;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      // Our own request still pending: withdraw it.  One that replaced ours
      // belongs to its caller.
      if (request == kSnapshotPending && snapshot.ticket == ticket) snapshot.request.store(kSnapshotIdle);
      return VARNEL_ERR_NOT_OPEN;
    }
    snapshot.writeOver.wait_until(lock, deadline);
  }
}

}  // namespace

int32_t SaveSnapshot(CameraDevice& device, const char* fileName) {
  // A name that does not fit its buffer is refused before anything happens.
  if (fileName == nullptr || strnlen(fileName, kTextBufferSize) >= kTextBufferSize) {
    return VARNEL_ERR_ARGUMENT;
  }
  int32_t roiIndex = 0;
  const int32_t region = RequestRegion(device, &roiIndex);
  if (region != 0) return region;
  if (device.identity.multiRoiCapable != 1 && device.geometry.roiCount.load() < roiIndex + 1) {
    return VARNEL_ERR_NOT_OPEN;
  }
  if (!device.acquisition.processingRunning.load()) return VARNEL_ERR_NOT_OPEN;
  SnapshotState& snapshot = device.snapshot;
  // The region is read here, on the application's thread, with the request.
  snapshot.roiIndex.store(device.identity.RegionModel() ? roiIndex : -1);

  uint32_t firstFrame = 0;
  const bool fromDelivery = FirstServingFrame(device, &firstFrame);
  uint64_t ticket = 0;
  {
    std::lock_guard<std::mutex> lock(snapshot.nameMutex);
    // A rejected name still replaces the name of a pending request.
    std::memcpy(snapshot.fileName.get(), fileName, std::strlen(fileName) + 1);
    snapshot.tiffName.store(FormatOf(fileName) == Format::kTiff);
    if (FormatOf(fileName) == Format::kNone) return VARNEL_ERR_ARGUMENT;
    ticket = ++snapshot.ticket;
    snapshot.fromDelivery.store(fromDelivery);
    snapshot.firstFrame.store(firstFrame);
    snapshot.request.store(kSnapshotPending);
  }

  // Served by the next pass: in the trigger modes, and inside a frame callback,
  // where waiting would hold up the frames that serve it.
  if (device.geometry.triggerMode.load() != kFreeRunningTrigger || InsideFrameCallback()) return 0;
  const int32_t result = WaitForSnapshot(snapshot, ticket);
  if (result != 0) return VARNEL_ERR_NOT_OPEN;

  char name[kTextBufferSize];
  {
    std::lock_guard<std::mutex> lock(snapshot.nameMutex);
    std::memcpy(name, snapshot.fileName.get(), kTextBufferSize);
  }
  if (std::FILE* file = std::fopen(name, "rb")) {
    std::fclose(file);
  } else {
    platform::SleepMs(kMissingFilePauseMs);
  }
  return 0;
}

int32_t WriteBmp(CameraDevice& device, const char* fileName, const uint8_t* pixels, int32_t width,
                 int32_t height) {
  if (device.snapshot.request.load() == kSnapshotIdle || pixels == nullptr) return -1;
  return WriteBmpFile(fileName, pixels, width, height);
}

int32_t WriteJpeg(CameraDevice& device, const char* fileName, const uint8_t* pixels, int32_t width,
                  int32_t height, int32_t colorSensor) {
  if (device.snapshot.request.load() == kSnapshotIdle || pixels == nullptr) return -1;
  return WriteJpegFile(fileName, pixels, width, height, colorSensor, device.snapshot.jpegBuffer);
}

int32_t WriteTiff(CameraDevice& device, const char* fileName, const uint8_t* pixels, int32_t width,
                  int32_t height, int32_t bitsPerSample, int32_t highBitDepthColor) {
  (void)device;
  return WriteTiffFile(fileName, pixels, width, height, bitsPerSample, highBitDepthColor);
}

namespace {

// Whether `frame` may serve the pending request: a frame of the requested
// region, and not one that came before the frame callback that asked.
bool Serves(const SnapshotState& snapshot, const FrameView& frame) {
  const int32_t wanted = snapshot.roiIndex.load();
  if (wanted >= 0 && frame.roiIndex != wanted) return false;  // pending for the requested region
  // By the numbers' difference, so that their wrap is harmless.
  return !snapshot.fromDelivery.load() ||
         static_cast<int32_t>(frame.sequence - snapshot.firstFrame.load()) >= 0;
}

}  // namespace

bool SnapshotTakesEightBit(CameraDevice& device, const FrameView& frame) {
  SnapshotState& snapshot = device.snapshot;
  if (!Serves(snapshot, frame)) return false;  // a later frame serves the request
  return !(frame.highBitDepth && snapshot.tiffName.load());
}

namespace {

// Ends or re-opens the claimed request of `ticket` once its pass is over.
void EndClaim(SnapshotState& snapshot, uint64_t ticket, int32_t result, bool retry) {
  {
    std::lock_guard<std::mutex> lock(snapshot.nameMutex);
    // A new request made meanwhile stays pending.
    if (snapshot.request.load() == kSnapshotWriting) {
      snapshot.request.store(retry ? kSnapshotPending : kSnapshotIdle);
    }
    if (!retry) EndTicket(snapshot, ticket, result == 0 ? 0 : -1);
  }
  // The writer is done with the file: a waiter may look for it now.
  snapshot.writeOver.notify_all();
}

// The file of a claimed request from the frame copy in snapshot.buffer; on the
// writer thread (or the processing thread when no writer thread can run).
void WriteClaimed(CameraDevice& device, const SnapshotJob& job) {
  SnapshotState& snapshot = device.snapshot;
  const uint8_t* pixels = snapshot.buffer.data();
  int32_t result = -1;
  const Format format = static_cast<Format>(job.format);
  switch (format) {
    case Format::kJpeg:
      result = WriteJpeg(device, job.fileName, pixels, job.width, job.height,
                         device.identity.colorSensor);
      break;
    case Format::kBmp:
      result = WriteBmp(device, job.fileName, pixels, job.width, job.height);  // not repeated
      break;
    case Format::kTiff:
      result = WriteTiff(device, job.fileName, pixels, job.width, job.height,
                         job.highBitDepth ? 16 : 8, job.highBitDepthColor ? 1 : 0);
      break;
    case Format::kNone:
      break;
  }
  // A failed JPEG or TIFF stays pending for the next pass (its partly written
  // file is gone); the waiter withdraws it when its time is up.
  EndClaim(snapshot, job.ticket, result, result != 0 && format != Format::kBmp);
}

}  // namespace

void EndSnapshotWriter(CameraDevice& device) { device.snapshot.writer.End(); }

void EncodeSnapshot(CameraDevice& device, const FrameView& frame) {
  SnapshotState& snapshot = device.snapshot;
  // The frame copy is the writer's until it has finished the previous file: a
  // request made meanwhile waits for a later frame.
  if (snapshot.writer.Busy()) return;
  SnapshotJob job;
  {
    std::lock_guard<std::mutex> lock(snapshot.nameMutex);
    if (snapshot.request.load() != kSnapshotPending) return;
    if (!Serves(snapshot, frame)) return;  // pending for a later frame
    std::memcpy(job.fileName, snapshot.fileName.get(), kTextBufferSize);
    job.ticket = snapshot.ticket;
  }
  job.fileName[kTextBufferSize - 1] = '\0';
  const Format format = FormatOf(job.fileName);

  const int32_t width = frame.width;
  const int32_t height = frame.height;
  const std::size_t n = static_cast<std::size_t>(width > 0 ? width : 0) *
                        static_cast<std::size_t>(height > 0 ? height : 0);
  const bool highBitDepth = frame.highBitDepth;
  const bool colour16 = frame.highBitDepthColor;
  const std::size_t needed = highBitDepth ? 6 * n : 3 * n;
  // The frame's source for this format and how many bytes of it the frame holds.
  const uint8_t* source = frame.pixels;  // 8-bit BGR (the reduction of a 16-bit colour frame)
  std::size_t bytes = 3 * n;
  if (highBitDepth && format == Format::kTiff) {
    source = colour16 ? frame.buffer : frame.raw;
    bytes = colour16 ? 6 * n : 2 * n;
  }
  if (n != 0 && source == nullptr) return;  // no frame of this kind yet: later pass

  // Claimed: from here the request ends, or is retried, once its file is over.
  {
    std::lock_guard<std::mutex> lock(snapshot.nameMutex);
    if (snapshot.request.load() != kSnapshotPending || snapshot.ticket != job.ticket) return;
    snapshot.request.store(kSnapshotWriting);
  }
  // Nothing to write (no image, no memory for the copy, or a name no writer
  // takes): the request ends without a file.
  if (n != 0 && format != Format::kNone && snapshot.buffer.size() < needed) {
    try {
      snapshot.buffer.assign(needed, 0);
    } catch (const std::bad_alloc&) {
      snapshot.buffer.clear();
      snapshot.buffer.shrink_to_fit();
    }
  }
  if (n == 0 || format == Format::kNone || snapshot.buffer.size() < needed) {
    EndClaim(snapshot, job.ticket, -1, false);
    return;
  }
  // The copy is made here, while the frame's buffers are certainly the
  // library's current ones; the file is written from it on the writer thread.
  std::memcpy(snapshot.buffer.data(), source, bytes);
  job.format = static_cast<int32_t>(format);
  job.width = width;
  job.height = height;
  job.highBitDepth = highBitDepth;
  job.highBitDepthColor = colour16;
  if (!snapshot.writer.Hand(device, job, WriteClaimed)) WriteClaimed(device, job);
}

}  // namespace kit

#include "snapshot/snapshot_request.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "VarnelSDK.h"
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

// The request has ended: wake a waiting SaveToFile.
void EndRequest(CameraDevice& device) {
  device.snapshot.request.store(0);
  device.snapshot.done.Set();
}

// Waits until the pending request is served, at most snapshotWaitLimit + 1 ms;
// false when the limit passed first.
bool WaitForSnapshot(CameraDevice& device) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(device.snapshot.waitLimit.load() + 1);
  while (device.snapshot.request.load() != 0) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    if (!device.snapshot.done.WaitFor(static_cast<uint32_t>(left.count())) &&
        std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
  }
  return true;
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
  // The region is read here, on the application's thread, with the request.
  device.snapshot.roiIndex.store(device.identity.RegionModel() ? roiIndex : -1);

  {
    std::lock_guard<std::mutex> lock(device.snapshot.nameMutex);
    std::memcpy(device.snapshot.fileName.get(), fileName, std::strlen(fileName) + 1);
  }
  if (FormatOf(fileName) == Format::kNone) return VARNEL_ERR_ARGUMENT;
  device.snapshot.request.store(1);

  // Served by the next pass: in the trigger modes, and inside a frame callback,
  // where waiting would hold up the frames that serve it.
  if (device.geometry.triggerMode.load() != kFreeRunningTrigger || InsideFrameCallback()) return 0;
  if (!WaitForSnapshot(device)) return VARNEL_ERR_NOT_OPEN;

  char name[kTextBufferSize];
  {
    std::lock_guard<std::mutex> lock(device.snapshot.nameMutex);
    std::memcpy(name, device.snapshot.fileName.get(), kTextBufferSize);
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
  if (device.snapshot.request.load() == 0 || pixels == nullptr) return -1;
  device.snapshot.request.store(0);  // served from here on, whatever follows
  return WriteBmpFile(fileName, pixels, width, height);
}

int32_t WriteJpeg(CameraDevice& device, const char* fileName, const uint8_t* pixels, int32_t width,
                  int32_t height, int32_t colorSensor) {
  if (device.snapshot.request.load() == 0 || pixels == nullptr) return -1;
  return WriteJpegFile(fileName, pixels, width, height, colorSensor, device.snapshot.jpegBuffer);
}

int32_t WriteTiff(CameraDevice& device, const char* fileName, const uint8_t* pixels, int32_t width,
                  int32_t height, int32_t bitsPerSample, int32_t highBitDepthColor) {
  (void)device;
  return WriteTiffFile(fileName, pixels, width, height, bitsPerSample, highBitDepthColor);
}

void EncodeSnapshot(CameraDevice& device, const FrameView& frame) {
  SnapshotState& snapshot = device.snapshot;
  char name[kTextBufferSize];
  {
    std::lock_guard<std::mutex> lock(snapshot.nameMutex);
    std::memcpy(name, snapshot.fileName.get(), kTextBufferSize);
  }
  name[kTextBufferSize - 1] = '\0';
  const Format format = FormatOf(name);

  const int32_t wanted = snapshot.roiIndex.load();
  if (wanted >= 0 && frame.roiIndex != wanted) return;  // pending for the requested region
  const int32_t width = frame.width;
  const int32_t height = frame.height;
  if (width <= 0 || height <= 0) {
    EndRequest(device);  // nothing to write
    return;
  }
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const bool highBitDepth = frame.highBitDepth;
  const bool colour16 = frame.highBitDepthColor;
  const std::size_t needed = highBitDepth ? 6 * n : 3 * n;
  if (snapshot.buffer.size() < needed) {
    try {
      snapshot.buffer.assign(needed, 0);
    } catch (const std::bad_alloc&) {
      snapshot.buffer.clear();
      snapshot.buffer.shrink_to_fit();
      EndRequest(device);  // dropped without a file
      return;
    }
  }

  // The frame's source for this format and how many bytes of it the frame holds.
  const uint8_t* source = frame.pixels;  // 8-bit BGR (the reduction of a 16-bit colour frame)
  std::size_t bytes = 3 * n;
  if (highBitDepth && format == Format::kTiff) {
    source = colour16 ? frame.buffer : frame.raw;
    bytes = colour16 ? 6 * n : 2 * n;
  }
  if (source == nullptr) return;  // no frame of this kind yet: later pass
  std::memcpy(snapshot.buffer.data(), source, bytes);
  const uint8_t* pixels = snapshot.buffer.data();

  int32_t result = 0;
  switch (format) {
    case Format::kJpeg:
      result = WriteJpeg(device, name, pixels, width, height, device.identity.colorSensor);
      break;
    case Format::kBmp:
      result = WriteBmp(device, name, pixels, width, height);
      break;
    case Format::kTiff:
      result = WriteTiff(device, name, pixels, width, height, highBitDepth ? 16 : 8,
                         colour16 ? 1 : 0);
      break;
    case Format::kNone:
      break;
  }
  if (result == 0) snapshot.request.store(0);
  // The writer is done with the file: a waiter may look for it now.
  if (snapshot.request.load() == 0) snapshot.done.Set();
}

}  // namespace kit

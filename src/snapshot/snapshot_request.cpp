#include "snapshot/snapshot_request.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "VarnelSDK.h"
#include "device/camera_device.h"
#include "platform/platform.h"
#include "sensor/model_catalogue.h"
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
  device.saveRequest.store(0);
  device.snapshotDone.Set();
}

// Waits until the pending request is served, at most snapshotWaitLimit + 1 ms;
// false when the limit passed first.
bool WaitForSnapshot(CameraDevice& device) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(device.snapshotWaitLimit.load() + 1);
  while (device.saveRequest.load() != 0) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    if (!device.snapshotDone.WaitFor(static_cast<uint32_t>(left.count())) &&
        std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
  }
  return true;
}

bool IsRegionModel(const CameraDevice& device) {
  return IsDualRegionModel(device.sensorType) || device.multiRoiCapable == 1;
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
  if (device.multiRoiCapable != 1 && device.roiCount.load() < roiIndex + 1) {
    return VARNEL_ERR_NOT_OPEN;
  }
  if (!device.processingRunning.load()) return VARNEL_ERR_NOT_OPEN;

  {
    std::lock_guard<std::mutex> lock(device.snapshotNameMutex);
    std::memcpy(device.snapshotFileName.get(), fileName, std::strlen(fileName) + 1);
  }
  if (FormatOf(fileName) == Format::kNone) return VARNEL_ERR_ARGUMENT;
  device.saveRequest.store(1);

  if (device.triggerMode.load() != 3) return 0;  // served by the next pass
  if (!WaitForSnapshot(device)) return VARNEL_ERR_NOT_OPEN;

  char name[kTextBufferSize];
  {
    std::lock_guard<std::mutex> lock(device.snapshotNameMutex);
    std::memcpy(name, device.snapshotFileName.get(), kTextBufferSize);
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
  if (device.saveRequest.load() == 0 || pixels == nullptr) return -1;
  device.saveRequest.store(0);  // served from here on, whatever follows
  return WriteBmpFile(fileName, pixels, width, height);
}

int32_t WriteJpeg(CameraDevice& device, const char* fileName, const uint8_t* pixels, int32_t width,
                  int32_t height, int32_t colorSensor) {
  if (device.saveRequest.load() == 0 || pixels == nullptr) return -1;
  return WriteJpegFile(fileName, pixels, width, height, colorSensor, device.jpegBuffer);
}

int32_t WriteTiff(CameraDevice& device, const char* fileName, const uint8_t* pixels, int32_t width,
                  int32_t height, int32_t bitsPerSample, int32_t highBitDepthColor) {
  (void)device;
  return WriteTiffFile(fileName, pixels, width, height, bitsPerSample, highBitDepthColor);
}

void EncodeSnapshot(CameraDevice& device, int32_t width, int32_t height) {
  char name[kTextBufferSize];
  {
    std::lock_guard<std::mutex> lock(device.snapshotNameMutex);
    std::memcpy(name, device.snapshotFileName.get(), kTextBufferSize);
  }
  name[kTextBufferSize - 1] = '\0';
  const Format format = FormatOf(name);

  if (IsRegionModel(device)) {
    int32_t selected = 0;
    if (SelectedRoiIndex(device, &selected) != 0 || device.frameRoiIndex.load() != selected) {
      return;  // pending for a frame of the selected region
    }
  }
  if (width <= 0 || height <= 0) {
    EndRequest(device);  // nothing to write
    return;
  }
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const bool highBitDepth = device.highBitDepth.load() == 1;
  const bool colour16 = device.highBitDepthColor.load() != 0;
  const std::size_t needed = highBitDepth ? 6 * n : 3 * n;
  if (device.snapshotBuffer.size() < needed) {
    try {
      device.snapshotBuffer.assign(needed, 0);
    } catch (const std::bad_alloc&) {
      device.snapshotBuffer.clear();
      device.snapshotBuffer.shrink_to_fit();
      EndRequest(device);  // dropped without a file
      return;
    }
  }

  // The frame source and how many bytes of it the frame of this size holds.
  const uint8_t* source = device.frameBuffer.load();
  std::size_t bytes = 3 * n;
  if (highBitDepth && format == Format::kTiff) {
    source = colour16 ? device.frameBuffer.load() : device.rawFrameBuffer.load();
    bytes = colour16 ? 6 * n : 2 * n;
  } else if (highBitDepth && colour16) {
    source = device.convertedFrame.get();
    if (device.convertedFrameSize < bytes) source = nullptr;  // never read past it
  }
  if (source == nullptr) return;  // no frame of this kind yet: later pass
  std::memcpy(device.snapshotBuffer.data(), source, bytes);
  const uint8_t* pixels = device.snapshotBuffer.data();

  int32_t result = 0;
  switch (format) {
    case Format::kJpeg:
      result = WriteJpeg(device, name, pixels, width, height, device.colorSensor);
      break;
    case Format::kBmp:
      result = WriteBmp(device, name, pixels, width, height);
      break;
    case Format::kTiff:
      result = WriteTiff(device, name, pixels, width, height, highBitDepth ? 16 : 8,
                         device.highBitDepthColor.load());
      break;
    case Format::kNone:
      break;
  }
  if (result == 0) device.saveRequest.store(0);
  // The writer is done with the file: a waiter may look for it now.
  if (device.saveRequest.load() == 0) device.snapshotDone.Set();
}

}  // namespace kit

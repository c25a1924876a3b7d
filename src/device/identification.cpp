#include "device/identification.h"

#include <cstdio>
#include <cstring>

#include "VarnelSDK.h"
#include "device/camera_table.h"
#include "device/library_facts.h"
#include "device/camera_device.h"
#include "device/open_close.h"
#include "device/shared_info.h"
#include "usbio/properties.h"
#include "usbio/usb_io.h"

namespace kit {
namespace {

// The library writes at most 13 characters and a zero; it reads into a buffer
// of our own so that a longer name cannot run past the application's 14 bytes.
constexpr int kDeviceNameBuffer = 256;

// Copies a name of at most 13 characters (longer ones are cut) with its zero.
void CopyName(char* target, const char* source) {
  std::size_t length = strnlen(source, kNameCacheEntry - 1);
  std::memcpy(target, source, length);
  target[length] = '\0';
}

// Reads the name of an open camera and caches it; the library's code.
int32_t ReadAndCacheName(int32_t camera, char* name) {
  char deviceName[kDeviceNameBuffer] = {};
  const int32_t result = usbio::GetName(camera, deviceName);
  if (result != 0) return result;
  deviceName[kDeviceNameBuffer - 1] = '\0';
  CopyName(name, deviceName);
  CacheName(camera, deviceName);
  return 0;
}

// Copies a formatted text with the 9-byte bound of the version buffers.
void CopyVersionText(char* text, const char* formatted) {
  std::snprintf(text, VARNEL_VERSION_TEXT_SIZE, "%.8s", formatted);
}

}  // namespace

void FormatFirmwareVersion(int32_t word, char* text) {
  const int32_t hi = (word >> 8) & 255;
  const int32_t lo = word & 255;
  char formatted[48];
  if (word > 263) {
    std::snprintf(formatted, sizeof formatted, "%d.%d.%d", hi / 10, hi % 10, lo);
  } else {
    std::snprintf(formatted, sizeof formatted, "%d%s%d", word / 256, ".", word % 256);
  }
  CopyVersionText(text, formatted);
}

void FormatFpgaVersion(int32_t word, char* text) {
  char formatted[48];
  std::snprintf(formatted, sizeof formatted, "%d.%.2d", (word >> 8) & 255, word & 255);
  CopyVersionText(text, formatted);
}

int32_t GetCameraName(int32_t camera, char* name) {
  if (!ValidCameraIndex(camera)) return VARNEL_ERR_NOT_OPEN;
  if (name == nullptr) return VARNEL_ERR_ARGUMENT;
  if (FindCamera(camera) != nullptr) return ReadAndCacheName(camera, name);

  char cached[kNameCacheEntry];
  if (CachedName(camera, CameraCount(), cached)) {
    CopyName(name, cached);
    return name[0] != '\0' ? 0 : VARNEL_ERR_NOT_OPEN;
  }

  CameraDevice* device = nullptr;
  const int32_t openResult = OpenTemporarily(camera, &device);
  if (openResult != 0) return openResult;
  const int32_t nameResult = ReadAndCacheName(camera, name);
  const int32_t closeResult = CloseDevice(*device);
  ReleaseTemporary(camera);
  return nameResult != 0 ? nameResult : closeResult;
}

int32_t GetSerialNumber(const CameraDevice& device, char* text) {
  if (text == nullptr) return VARNEL_ERR_ARGUMENT;
  return usbio::GetSerialNum(device.cameraIndex, text);
}

int32_t GetFirmwareVersion(const CameraDevice& device, char* text) {
  if (text == nullptr) return VARNEL_ERR_ARGUMENT;
  int32_t word = 0;
  const int32_t result = usbio::GetReg(device.cameraIndex, usbio::prop::kFirmwareVersion, &word);
  if (result == 0) FormatFirmwareVersion(word, text);
  return result;
}

int32_t GetFpgaVersion(const CameraDevice& device, char* text) {
  if (text == nullptr) return VARNEL_ERR_ARGUMENT;
  int32_t word = 0;
  const int32_t result = usbio::GetReg(device.cameraIndex, usbio::prop::kFpgaVersion, &word);
  if (result == 0) FormatFpgaVersion(word, text);
  return result;
}

int32_t GetFrameRateList(const CameraDevice& device, void* first, void* second) {
  return usbio::GetFrateList(device.cameraIndex, first, second);
}

int32_t GetFrameCounter(int32_t camera, int32_t property, int32_t* count) {
  if (!ValidCameraIndex(camera)) return VARNEL_ERR_NOT_OPEN;
  if (count == nullptr) return VARNEL_ERR_ARGUMENT;
  return usbio::GetReg(camera, property, count);
}

}  // namespace kit

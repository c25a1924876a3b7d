#include "device/open_close.h"

#include <array>
#include <atomic>
#include <memory>

#include "VarnelSDK.h"
#include "acquisition/processing_thread.h"
#include "acquisition/start_stop.h"
#include "device/camera_table.h"
#include "device/camera_device.h"
#include "device/shared_info.h"
#include "sensor/model_catalogue.h"
#include "usbio/properties.h"
#include "usbio/usb_io.h"

namespace kit {
namespace {

// Cameras whose close the library refused: it still holds them open, and
// answers every open with "already open" until they are closed there.  The
// next open of the index closes them first, so that a failed Close never
// makes the camera unusable for the rest of the process.
std::array<std::atomic<bool>, kMaxCameras> g_heldByLibrary{};

// Closes and destroys the device in the library; remembers a refused close.
int32_t CloseInLibrary(int32_t camera) {
  const int32_t result = usbio::Close(camera);
  usbio::Destroy(camera);
  g_heldByLibrary[camera].store(result != 0);
  return result;
}

// The library's open, after the close of a camera it still holds from a
// refused close (the close's code is not looked at: the open says whether the
// camera is free again).
int32_t OpenInLibrary(int32_t camera) {
  if (g_heldByLibrary[camera].load()) CloseInLibrary(camera);
  const int32_t result = usbio::Open(camera);
  if (result == 0) g_heldByLibrary[camera].store(false);
  return result;
}

// Installs a new record and opens its device; on failure the slot is empty again.
int32_t InstallAndOpen(int32_t camera, CameraDevice** opened) {
  CameraDevice* device = InstallCamera(camera, std::make_unique<CameraDevice>(camera));
  const int32_t result = OpenDevice(*device);
  if (result != 0) {
    RemoveCamera(camera);  // the record goes with the returned pointer
    return result;
  }
  *opened = device;
  return 0;
}

}  // namespace

int32_t OpenDevice(CameraDevice& device) {
  const int32_t camera = device.cameraIndex;
  int32_t result = OpenInLibrary(camera);
  if (result != 0) return result;
  int32_t value = 0;
  result = usbio::GetReg(camera, usbio::prop::kSensorType, &value);
  if (result == 0) {
    device.identity.sensorType = value;
    result = usbio::GetReg(camera, usbio::prop::kVariant, &value);
  }
  if (result == 0) {
    device.identity.variantFlag = value;
    AllocateParamRanges(camera);
    ApplyModelCatalogue(device, device.identity.sensorType);  // an unlisted type stays undescribed
    result = usbio::GetReg(camera, usbio::prop::kMultiRoi, &value);
    if (result == 0) device.identity.multiRoiCapable = value;
  }
  if (result != 0) {
    // The device opened: leave nothing behind in the library or the kit.
    CloseInLibrary(camera);
    ReleaseParamRanges(camera);
  }
  return result;
}

int32_t CloseDevice(CameraDevice& device) {
  const int32_t camera = device.cameraIndex;
  int32_t stopResult = 0;
  if (device.acquisition.started.load()) {
    RoiChannel* channel0 = device.Channel(0);
    stopResult = StopCamera(device, channel0->width.load(), channel0->height.load(), false, false);
  }
  // A stop that failed part-way may have left the processing thread running
  // on the latest frame: it ends, and the frame is forgotten, before the
  // library frees its buffers with the device.
  device.acquisition.stopping.store(true);
  StopProcessingThread(device);
  device.acquisition.frames.Clear();
  // The device is closed even when the stop failed, so that the library stops
  // delivering into a record that is about to go.  A close the library
  // refuses is tried again by the next open of the index.
  const int32_t closeResult = CloseInLibrary(camera);
  ReleaseParamRanges(camera);
  return stopResult != 0 ? stopResult : closeResult;
}

int32_t OpenCamera(int32_t camera) {
  if (!ValidCameraIndex(camera)) return VARNEL_ERR_NOT_OPEN;
  if (usbio::Api().open == nullptr) return VARNEL_ERR_RESOURCE;
  if (FindCamera(camera) != nullptr) return VARNEL_ERR_BUSY;
  CameraDevice* device = nullptr;
  const int32_t result = InstallAndOpen(camera, &device);
  if (result != 0) return result;
  SharedInfo().openCameraCount += 1;
  return 0;
}

int32_t CloseCamera(int32_t camera) {
  CameraDevice* device = FindCamera(camera);
  if (device == nullptr) return VARNEL_ERR_NOT_OPEN;
  const int32_t result = CloseDevice(*device);
  RemoveCamera(camera);  // releases the record once no delivery can reach it
  SharedInfo().openCameraCount -= 1;
  return result;
}

int32_t IsCameraOpen(const CameraDevice& device) { return device.identity.sensorType != 0 ? 1 : 0; }

// Records of temporary opens: never in the camera table, so no export of the
// camera can meet one (the caller holds the camera's slot meanwhile).
std::array<std::unique_ptr<CameraDevice>, kMaxCameras> g_temporary;

int32_t OpenTemporarily(int32_t camera, CameraDevice** device) {
  if (!ValidCameraIndex(camera)) return VARNEL_ERR_NOT_OPEN;
  if (usbio::Api().open == nullptr) return VARNEL_ERR_RESOURCE;
  auto record = std::make_unique<CameraDevice>(camera);
  const int32_t result = OpenDevice(*record);
  if (result != 0) return result;
  g_temporary[camera] = std::move(record);
  *device = g_temporary[camera].get();
  return 0;
}

void ReleaseTemporary(int32_t camera) {
  if (ValidCameraIndex(camera)) g_temporary[camera].reset();
}

}  // namespace kit

#include "sensor/bin_skip.h"

#include "VarnelSDK.h"
#include "acquisition/start_stop.h"
#include "device/camera_device.h"
#include "params/exposure.h"
#include "sensor/model_catalogue.h"
#include "sensor/region_select.h"
#include "sensor/sensor_modes.h"
#include "usbio/properties.h"
#include "usbio/usb_io.h"

namespace kit {
namespace {

constexpr uint32_t kNone = 0b001;         // value 0 only
constexpr uint32_t kHalf = 0b011;         // values 0 and 1
constexpr uint32_t kHalfQuarter = 0b111;  // values 0, 1 and 2

// The values a model allows: those of `specialKind`, and those of every other
// kind number.
struct BinSkipEntry {
  int32_t sensorType;
  int32_t specialKind;
  uint32_t specialValues;
  uint32_t otherValues;
};

constexpr BinSkipEntry kAllowed[] = {
    // kind not looked at
    {1, 0, kHalfQuarter, kHalfQuarter},  {2, 0, kHalfQuarter, kHalfQuarter},
    {8, 0, kHalfQuarter, kHalfQuarter},  {11, 0, kHalfQuarter, kHalfQuarter},
    {12, 0, kHalfQuarter, kHalfQuarter},
    // halving with kind 0 only
    {3, 0, kHalf, kNone},                {4, 0, kHalf, kNone},
    // halving and quartering with kind 1 only
    {5, 1, kHalfQuarter, kNone},         {6, 1, kHalfQuarter, kNone},
    // both with kind 0, halving with the other kinds
    {7, 0, kHalfQuarter, kHalf},         {9, 0, kHalfQuarter, kHalf},
    {10, 0, kHalfQuarter, kHalf},        {28, 0, kHalfQuarter, kHalf},
    {29, 0, kHalfQuarter, kHalf},
};

// Room for more factors than the device is known to list, so that a longer
// list never overruns the buffer.
constexpr int kFactorBuffer = 16;
constexpr int32_t kListEntries = 3;

// What the checks of a request found out: the window before the reduction and
// the factor code.
struct CheckedRequest {
  int32_t width = 0;
  int32_t height = 0;
  int32_t value = 0;
  int32_t code = 0;
  int32_t kind = 0;
};

int32_t CheckRequest(CameraDevice& device, int32_t value, int32_t kind, CheckedRequest* checked) {
  const int32_t camera = device.cameraIndex;
  int32_t number = 0;
  if (ReadRegionNumber(device, &number) != 0) return VARNEL_ERR_NOT_OPEN;
  if (number != 1) return VARNEL_ERR_REGION;
  int32_t width = 0, height = 0, offsetX = 0, offsetY = 0;
  if (usbio::GetResolution(camera, &width, &height, &offsetX, &offsetY) != 0) return VARNEL_ERR_NOT_OPEN;
  if (value < 0 || value > 2) return VARNEL_ERR_ARGUMENT;
  if (((AllowedBinSkipValues(device.identity.sensorType, kind) >> value) & 1u) == 0) return VARNEL_ERR_NOT_OPEN;
  *checked = {width, height, value, BinSkipFactorCode(value), kind};
  return 0;
}

// `modeResent`: the sensor mode was sent again, so the device holds the
// mode's full frame without a reduction, also when it then refuses the
// reduction.
int32_t SendRequest(CameraDevice& device, const CheckedRequest& request, bool* modeResent) {
  // Re-sending the mode is what switches a reduction off.
  if (request.value == 0) device.geometry.modeApplied = false;
  // A reduction ends the application's window on region 1.
  if (device.geometry.roiActive[1] == 1) {
    device.geometry.modeApplied = false;
    device.geometry.roiActive[1] = 0;
  }
  const bool resending = !device.geometry.modeApplied;
  *modeResent = false;
  if (EnsureSensorMode(device) != 0) return VARNEL_ERR_ARGUMENT;
  *modeResent = resending;
  if (resending) device.geometry.binSkipActive = false;
  int32_t width = request.width;
  int32_t height = request.height;
  if (request.code > 0 && resending) {
    // The re-sent mode dropped the window read before: reduce what the device
    // holds now, the full frame of the mode.
    int32_t offsetX = 0, offsetY = 0;
    if (usbio::GetResolution(device.cameraIndex, &width, &height, &offsetX, &offsetY) != 0) {
      return VARNEL_ERR_NOT_OPEN;
    }
  }
  if (request.code > 0) {
    // A reduction the device refuses is not in force: the device keeps what it
    // had (nothing, after a re-sent mode), and its code is the answer.
    const int32_t sent =
        usbio::SetBinSkip(device.cameraIndex, width, height, request.code, request.kind);
    if (sent != 0) return sent;
  }
  device.geometry.binSkipActive = request.code > 0;
  return RenewSnapshotWaitLimit(device) != 0 ? VARNEL_ERR_NOT_OPEN : 0;
}

}  // namespace

uint32_t AllowedBinSkipValues(int32_t sensorType, int32_t kind) {
  for (const BinSkipEntry& entry : kAllowed) {
    if (entry.sensorType == sensorType) {
      return kind == entry.specialKind ? entry.specialValues : entry.otherValues;
    }
  }
  return 0;
}

int32_t BinSkipFactorCode(int32_t value) { return value == 2 ? 3 : value; }

int32_t ApplyBinSkip(CameraDevice& device, int32_t value, int32_t kind) {
  CheckedRequest request;
  const int32_t result = CheckRequest(device, value, kind, &request);
  if (result != 0) return result;
  bool modeResent = false;
  return SendRequest(device, request, &modeResent);
}

int32_t SetBinSkip(CameraDevice& device, int32_t value, int32_t kind) {
  CheckedRequest request;
  int32_t result = CheckRequest(device, value, kind, &request);
  if (result != 0) return result;

  // After the request, channel 0 has the mode's size divided by code + 1 (the
  // request ends any window on region 1).
  RoiChannel* channel0 = device.Channel(0);
  const Size modeSize = StandardResolution(device.geometry.sensorMode);
  const int32_t divisor = request.code + 1;
  const bool restart = device.acquisition.started.load() &&
                       (modeSize.width / divisor != channel0->width.load() ||
                        modeSize.height / divisor != channel0->height.load());
  if (restart) {
    result = StopCamera(device, channel0->width.load(), channel0->height.load(), false, false);
    if (result != 0) return result;
  }
  bool modeResent = false;
  result = SendRequest(device, request, &modeResent);
  if (result == 0) {
    ApplyModeSize(device, device.geometry.sensorMode, value);
  } else if (modeResent) {
    // The device delivers the mode's full frame now.
    ApplyModeSize(device, device.geometry.sensorMode, 0);
  }
  if (restart) {
    // StartCamera sizes channel 0 again from the device's report.
    const int32_t start = StartCamera(device, channel0->applicationWindow,
                                      channel0->displayEnabled.load(),
                                      channel0->callbackEnabled.load());
    if (result == 0) result = start;
  }
  return result;
}

int32_t GetBinSkip(CameraDevice& device, int32_t* value, int32_t kind) {
  if (value == nullptr) return VARNEL_ERR_ARGUMENT;
  int32_t width = 0, height = 0, factor = 0, activeKind = 0;
  const int32_t result =
      usbio::GetBinSkip(device.cameraIndex, &width, &height, &factor, &activeKind);
  if (result == 0) *value = kind == activeKind ? factor : 0;
  return result;
}

int32_t GetBinSkipList(CameraDevice& device, int32_t kind, int32_t* count, int32_t* list) {
  if (kind != 0 && kind != 1) return VARNEL_ERR_NOT_OPEN;
  if (count == nullptr || list == nullptr) return VARNEL_ERR_ARGUMENT;
  int32_t listed = 0;
  int32_t factors[kFactorBuffer] = {};
  const int32_t result = usbio::GetBinSkipList(device.cameraIndex, kind, &listed, factors);
  if (result != 0) return result;
  list[0] = 0;
  for (int32_t i = 1; i < kListEntries && i <= listed; ++i) list[i] = factors[i - 1];
  *count = listed + 1 < kListEntries ? listed + 1 : kListEntries;
  return 0;
}

}  // namespace kit

#include "params/parameters.h"

#include <cmath>

#include "VarnelSDK.h"
#include "device/library_facts.h"
#include "sensor/region_select.h"
#include "device/camera_device.h"
#include "display/live_view.h"
#include "params/exposure.h"
#include "params/parameter_ranges.h"
#include "usbio/properties.h"
#include "usbio/usb_io.h"

namespace kit {
namespace {

// One unit of the time parameters, 3072 periods of 48 MHz, as the single-
// precision constant the device's documentation gives (6.399999983841553e-05).
constexpr double kTimeUnitSeconds = static_cast<double>(0.000064f);
constexpr double kTimeUnitClock = 3072000.0;
constexpr double kTimeUnitClockHz = 48000000.0;

bool IsTimeParameter(int32_t id) { return id >= param::kTimeFirst && id <= param::kTimeLast; }

// Renderer change of a camera with a live view: the old renderer is released on
// the channel of the latest frame, and the new one set up there (the window
// blackened), both with the window and size of the first channel.  The
// processing thread draws only while displayReady is set, so it is cleared
// first and set again once the new renderer is up and the mode says which it
// is.
int32_t SwitchRenderer(CameraDevice& device, int32_t newMode) {
  device.display.ready.store(false);
  RoiChannel* channel = device.Channel(device.acquisition.delivery.frameRoiIndex.load());
  RoiChannel* first = device.Channel(0);
  // Without those channels there is no renderer to replace; the next live-view
  // set-up uses the new mode.
  if (channel == nullptr || first == nullptr) return VARNEL_OK;
  void* window = first->targetWindow;
  const int32_t width = first->width.load();
  const int32_t height = first->height.load();
  ReleaseRenderer(*channel, window, width, height, device.display.renderMode.load());
  const int32_t status = InitRenderer(*channel, window, 1, width, height, newMode);
  if (status != 0) return status;
  device.display.renderMode.store(newMode);
  device.display.ready.store(true);
  return VARNEL_OK;
}

int32_t WriteRenderer(CameraDevice& device, int32_t value) {
  if (!Direct3DAvailable()) return VARNEL_ERR_NOT_OPEN;
  if (value != device.display.renderMode.load() && device.display.ready.load()) {
    const int32_t status = SwitchRenderer(device, value);
    if (status != 0) return status;
  }
  device.display.renderMode.store(value);
  return VARNEL_OK;
}

int32_t ReadRecordState(CameraDevice& device, int32_t* value) {
  int32_t region = 0;
  if (ReadRegionNumber(device, &region) != 0) return VARNEL_ERR_NOT_OPEN;
  const int64_t roiIndex = static_cast<int64_t>(region) - 1;
  if (roiIndex < 0 || roiIndex >= kRoiSlots) return VARNEL_ERR_NOT_OPEN;
  const RoiChannel* channel = device.Channel(static_cast<int32_t>(roiIndex));
  if (channel == nullptr) return VARNEL_ERR_NOT_OPEN;
  const int32_t result = channel->recordResult.load();
  *value = result != 0 ? result : (channel->recording.load() ? 1 : 0);
  return VARNEL_OK;
}

int32_t ReadExposureCount(CameraDevice& device, int32_t* value) {
  int32_t high = 0;
  const int32_t status = usbio::GetReg(device.cameraIndex, usbio::prop::kExposureHigh, &high);
  if (status != 0) return status;
  int32_t low = 0;
  const int32_t lowStatus = usbio::GetReg(device.cameraIndex, usbio::prop::kExposureLow, &low);
  if (lowStatus != 0) return lowStatus;
  // The device's count is 24 bits: bits 0-15 in property 7, 16-23 in 83.  Bits
  // beyond them mean nothing to the device (nor to its frame period), so they
  // are no part of the count.
  *value = static_cast<int32_t>(((static_cast<uint32_t>(high) & 0xFFu) << 16) |
                                (static_cast<uint32_t>(low) & 0xFFFFu));
  return VARNEL_OK;
}

int32_t WriteExposureCount(CameraDevice& device, int32_t value) {
  const uint32_t count = static_cast<uint32_t>(value);
  const int32_t status = usbio::SetReg(device.cameraIndex, usbio::prop::kExposureHigh,
                                       static_cast<int32_t>((count >> 16) & 0xFFu));
  if (status != 0) return status;
  if (usbio::SetReg(device.cameraIndex, usbio::prop::kExposureLow,
                    static_cast<int32_t>(count & 0xFFFFu)) != 0)
    return VARNEL_ERR_NOT_OPEN;
  return RenewSnapshotWaitLimit(device);
}

// The range check: a value outside a known range is refused; an identifier
// whose range cannot be looked up (no row, or a failed capability read) is not
// checked.
bool OutsideRange(const CameraDevice& device, int32_t id, int32_t value) {
  CamParameterRange range{};
  if (LookupParameterRange(device, id, &range) != 0) return false;
  const uint32_t v = static_cast<uint32_t>(value);
  return v < static_cast<uint32_t>(range.minimum) || v > static_cast<uint32_t>(range.maximum);
}

}  // namespace

int32_t TimeUnitsToMs(int32_t units) {
  const double ms = static_cast<double>(units) * kTimeUnitSeconds * 1000.0;
  // |units| <= 2^31 keeps |ms| below 1.4e8: the result always fits.
  return static_cast<int32_t>(ms >= 0.0 ? std::trunc(ms + 0.5) : std::trunc(ms - 0.5));
}

int32_t MsToTimeUnits(int32_t milliseconds) {
  const double units =
      static_cast<double>(static_cast<uint32_t>(milliseconds)) / kTimeUnitClock * kTimeUnitClockHz;
  // Non-negative and below 2^36: fits in 64 bits; the device takes the low 32.
  const uint64_t rounded = static_cast<uint64_t>(std::trunc(units + 0.5));
  return static_cast<int32_t>(static_cast<uint32_t>(rounded & 0xFFFFFFFFu));
}

int32_t ReadParameter(CameraDevice& device, int32_t id, int32_t* value) {
  if (value == nullptr) return VARNEL_ERR_ARGUMENT;
  if (id == param::kExposure) return ReadExposureCount(device, value);
  if (id == param::kRecordState) return ReadRecordState(device, value);
  if (id == param::kRenderer) {
    *value = device.display.renderMode.load();
    return VARNEL_OK;
  }
  int32_t number = 0;
  const int32_t status = usbio::GetReg(device.cameraIndex, id, &number);
  if (status != 0) return status;
  *value = (IsTimeParameter(id) && device.identity.variantFlag == 0) ? TimeUnitsToMs(number) : number;
  return VARNEL_OK;
}

int32_t WriteParameter(CameraDevice& device, int32_t id, int32_t value) {
  if (OutsideRange(device, id, value)) {
    return id == param::kRegion ? VARNEL_ERR_REGION : VARNEL_ERR_ARGUMENT;
  }
  if (id == param::kExposure) return WriteExposureCount(device, value);
  if (IsTimeParameter(id)) {
    const int32_t number = device.identity.variantFlag != 0 ? value : MsToTimeUnits(value);
    return usbio::SetReg(device.cameraIndex, id, number);
  }
  if (id == param::kFrameTag) {
    device.acquisition.frameTagEnabled.store(value);
    return VARNEL_OK;
  }
  if (id == param::kRenderer) return WriteRenderer(device, value);
  if (usbio::SetReg(device.cameraIndex, id, value) != 0) return VARNEL_ERR_NOT_OPEN;
  if (id == param::kPixelClock && RenewSnapshotWaitLimit(device) != 0) return VARNEL_ERR_NOT_OPEN;
  return VARNEL_OK;
}

}  // namespace kit

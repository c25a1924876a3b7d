/*
 * Decides from two constant tables which sensor and trigger modes a camera model takes, then sends
 * an accepted mode to the device and keeps the record in step. A sensor mode passes
 * IsValidSensorMode, goes out through usbio, and on success ApplyModeSize gives channel 0 its new
 * width and height. A trigger mode is checked against the TriggerRule of its model and against the
 * triggerMode stored by earlier calls, so the order of trigger calls matters. EnsureSensorMode and
 * RestartFullFrame choose no mode: they read the device's current one and write it back.
 */
#include "sensor/sensor_modes.h"

#include <initializer_list>

#include "VarnelSDK.h"
#include "acquisition/start_stop.h"
#include "device/camera_device.h"
#include "sensor/model_catalogue.h"
#include "usbio/properties.h"
#include "usbio/usb_io.h"

namespace kit {
namespace {

// A request the model or its firmware does not allow, and a mode that cannot
// be re-sent after a stop, answer -1 (the code that also means "not open").
constexpr int32_t kRefused = VARNEL_ERR_NOT_OPEN;

constexpr uint32_t Modes(std::initializer_list<int32_t> modes) {
  uint32_t mask = 0;
  // Each mode must lie in 0 to 31 to be a legal shift, and a duplicate changes nothing. {1, 3, 4,
  // 5} gives 2 + 8 + 16 + 32 = 58.
  for (int32_t mode : modes) mask |= 1u << mode;
  return mask;
}

struct ModeEntry {
  int32_t sensorType;
  uint32_t modes;
};

// Every model accepts the modes from 1 up to its full-resolution mode except
// mode 2 (752 x 480); the two small sensors accept 0, 1 and 2.
constexpr ModeEntry kValidModes[] = {
    {1, Modes({1, 3, 4, 5, 6, 7, 8})},    {8, Modes({1, 3, 4, 5, 6, 7, 8})},
    {2, Modes({1, 3, 4, 5, 6, 7})},       {3, Modes({1, 3, 4, 5})},
    {4, Modes({1, 3, 4, 5})},             {9, Modes({1, 3, 4, 5})},
    {10, Modes({1, 3, 4, 5})},            {5, Modes({0, 1, 2})},
    {6, Modes({0, 1, 2})},                {7, Modes({1, 3, 4, 5, 6})},
    {28, Modes({1, 3, 4, 5, 6})},         {29, Modes({1, 3, 4, 5, 6})},
    {11, Modes({1, 3, 4, 5, 6, 7, 8, 9})}, {12, Modes({1, 3, 4, 5, 6, 7, 8, 9})},
};

// Extended-trigger models (a catalogue family) take modes 0-5; some need a
// firmware and the variant flag for modes 4 and 5.
struct TriggerNeeds {
  int32_t sensorType;
  // Tested only when lowestFirmware is nonzero, so an entry that sets this must carry a firmware
  // number too.
  bool needsVariant;
  int32_t lowestFirmware;
};

// With fromFreeRunning false, SetTriggerMode skips its firmware, variant and free-running checks,
// so modes 0 to 3 may follow one another in any order.
constexpr TriggerRule kBasicTrigger = {3, false, false, 0};
constexpr TriggerNeeds kTriggerNeeds[] = {
    {2, false, 2828},  // firmware above 2827 (0xB0B)
    {11, true, 6921},  // firmware 6921 (0x1B09) or later
    {12, true, 6921},
};

// Trigger modes that start exposures by themselves; on extended-trigger models
// they are entered only from free running.
bool NeedsFreeRunning(int32_t mode) { return mode == 0 || mode == 2 || mode == 4 || mode == 5; }

}  // namespace

uint32_t ValidSensorModeMask(int32_t sensorType) {
  for (const ModeEntry& entry : kValidModes) {
    if (entry.sensorType == sensorType) return entry.modes;
  }
  // An empty mask makes IsValidSensorMode refuse every mode of an unlisted model.
  return 0;
}

TriggerRule TriggerRuleOf(int32_t sensorType) {
  if (!HasModelFamily(sensorType, kExtendedTrigger)) return kBasicTrigger;
  for (const TriggerNeeds& entry : kTriggerNeeds) {
    if (entry.sensorType == sensorType) return {5, true, entry.needsVariant, entry.lowestFirmware};
  }
  return {5, true, false, 0};
}

int32_t IsValidSensorMode(const CameraDevice& device, int32_t mode) {
  // The range check must precede the shift below, which is undefined for a negative count or one
  // of 32 and more.
  if (!ValidSensorModeIndex(mode)) return kRefused;
  return (ValidSensorModeMask(device.identity.sensorType) >> mode) & 1u ? 0 : kRefused;
}

int32_t ApplyModeSize(CameraDevice& device, int32_t mode, int32_t factor) {
  if (device.geometry.roiActive[1] == 1) return 0;  // the application's window keeps its size
  RoiChannel* channel0 = device.Channel(0);
  if (factor == 0) {
    const Size size = StandardResolution(mode);
    channel0->width.store(size.width);
    channel0->height.store(size.height);
    device.geometry.sensorMode = mode;
    return 0;
  }
  const int32_t divisor = factor == 2 ? 4 : factor + 1;
  // Dividing the standard size, not channel 0's present size, keeps repeated calls from shrinking
  // it further. With sensorMode 2 (752 x 480), factor 1 gives 376 x 240 and factor 2 gives 188 x
  // 120.
  const Size size = StandardResolution(device.geometry.sensorMode);
  channel0->width.store(size.width / divisor);
  channel0->height.store(size.height / divisor);
  return 0;
}

int32_t EnsureSensorMode(CameraDevice& device) {
  if (device.geometry.modeApplied) return 0;
  int32_t mode = 0;
  if (usbio::GetMode(device.cameraIndex, &mode) != 0) return VARNEL_ERR_ARGUMENT;
  if (usbio::SetMode(device.cameraIndex, mode) != 0) return VARNEL_ERR_ARGUMENT;
  device.geometry.modeApplied = true;
  return 0;
}

int32_t RestartFullFrame(CameraDevice& device) {
  RoiChannel* channel0 = device.Channel(0);
  int32_t result =
      StopCamera(device, channel0->width.load(), channel0->height.load(), false, false);
  if (result != 0) return result;
  int32_t mode = 0;
  if (usbio::GetMode(device.cameraIndex, &mode) != 0) return kRefused;
  if (usbio::SetMode(device.cameraIndex, mode) != 0) return kRefused;
  // The window and both switches are read after the stop, so the restart uses what channel 0 holds
  // by then.
  return StartCamera(device, channel0->applicationWindow, channel0->displayEnabled.load(),
                     channel0->callbackEnabled.load());
}

int32_t SetSensorMode(CameraDevice& device, int32_t mode) {
  if (device.acquisition.started.load()) return VARNEL_ERR_BUSY;
  if (IsValidSensorMode(device, mode) != 0) return kRefused;
  const int32_t result = usbio::SetMode(device.cameraIndex, mode);
  if (result == 0) ApplyModeSize(device, mode, 0);
  device.geometry.modeApplied = true;
  return result;
}

int32_t GetSensorMode(CameraDevice& device, int32_t* mode) {
  if (mode == nullptr) return VARNEL_ERR_ARGUMENT;
  // This asks the device, whereas ApplyModeSize works from the record's sensorMode.
  return usbio::GetMode(device.cameraIndex, mode);
}

int32_t GetSensorModeList(CameraDevice& device, void* first, void* second) {
  if (first == nullptr || second == nullptr) return VARNEL_ERR_ARGUMENT;
  return usbio::GetModeList(device.cameraIndex, first, second);
}

int32_t SetTriggerMode(CameraDevice& device, int32_t mode) {
  const TriggerRule rule = TriggerRuleOf(device.identity.sensorType);
  if (mode < 0 || mode > rule.highestMode) return VARNEL_ERR_ARGUMENT;
  if (rule.fromFreeRunning && NeedsFreeRunning(mode)) {
    // These checks come before the free-running test, so an unsupported mode 4 or 5 answers -1
    // whatever the current trigger mode is.
    if ((mode == 4 || mode == 5) && rule.lowestFirmware != 0) {
      if (rule.needsVariant && device.identity.variantFlag == 0) return kRefused;
      int32_t firmware = 0;
      // The comparison runs only after a successful read. For sensor type 2, firmware 2827 is
      // refused and 2828 goes on.
      if (usbio::GetReg(device.cameraIndex, usbio::prop::kFirmwareVersion, &firmware) != 0 ||
          firmware < rule.lowestFirmware) {
        return kRefused;
      }
    }
    // Going from mode 0 to mode 4 therefore takes a call with mode 3 in between, which stores the
    // free-running value.
    if (device.geometry.triggerMode.load() != kFreeRunningTrigger) return VARNEL_ERR_ARGUMENT;
  }
  // Since mode 1 leaves the stored value alone, a camera sent 3 and then 1 still counts as free
  // running here and in GetTriggerMode.
  if (mode != 1) device.geometry.triggerMode.store(mode);
  return usbio::SetReg(device.cameraIndex, usbio::prop::kTriggerMode, mode);
}

int32_t GetTriggerMode(const CameraDevice& device, int32_t* mode) {
  if (mode == nullptr) return VARNEL_ERR_ARGUMENT;
  *mode = device.geometry.triggerMode.load();
  return 0;
}

}  // namespace kit

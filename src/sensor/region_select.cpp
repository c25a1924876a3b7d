/*
 * Reads the selected region and the property 96 switch from the device on each call, keeping no
 * copy, so a changed selection is seen at once. Two plain readers pass the register value through;
 * the others build on them, adding the 0-5 check or the step from number to index. An output is
 * written only after its read, and its range check where there is one, has succeeded.
 */
#include "sensor/region_select.h"

#include "VarnelSDK.h"
#include "device/camera_device.h"
#include "usbio/properties.h"
#include "usbio/usb_io.h"

namespace kit {

int32_t ReadRegionNumber(const CameraDevice& device, int32_t* number) {
  int32_t value = 0;
  if (usbio::GetReg(device.cameraIndex, usbio::prop::kRegion, &value) != 0) {
    return VARNEL_ERR_NOT_OPEN;
  }
  *number = value;
  return 0;
}

int32_t ReadValidRegionNumber(const CameraDevice& device, int32_t* number) {
  int32_t value = 0;
  if (ReadRegionNumber(device, &value) != 0) return VARNEL_ERR_NOT_OPEN;
  if (value < 0 || value > kHighestRegionNumber) return VARNEL_ERR_NOT_OPEN;
  *number = value;
  return 0;
}

int32_t SelectedRoiIndex(const CameraDevice& device, int32_t* roiIndex) {
  int32_t number = 0;
  if (ReadRegionNumber(device, &number) != 0) return VARNEL_ERR_NOT_OPEN;
  // A number the library should never report (negative, or past the regions)
  // addresses nothing; it never reaches the index arithmetic.
  if (number < 0 || number > kHighestRegionNumber) return VARNEL_ERR_NOT_OPEN;
  *roiIndex = number - 1;
  return 0;
}

int32_t ReadRegionZeroOnly(const CameraDevice& device, int32_t* zeroOnly) {
  int32_t value = 0;
  if (usbio::GetReg(device.cameraIndex, usbio::prop::kRegionZeroOnly, &value) != 0) {
    return VARNEL_ERR_NOT_OPEN;
  }
  *zeroOnly = value;
  return 0;
}

int32_t RequestRegion(const CameraDevice& device, int32_t* roiIndex) {
  if (SelectedRoiIndex(device, roiIndex) != 0) return VARNEL_ERR_NOT_OPEN;
  if (!device.identity.IndependentRegions()) return 0;
  int32_t zeroOnly = 0;
  if (ReadRegionZeroOnly(device, &zeroOnly) != 0) return VARNEL_ERR_NOT_OPEN;
  // With property 96 at 1, region number 3 gives index 2 and is refused, although *roiIndex
  // already holds 2. Number 0 gives index -1 and passes, so the caller has to handle -1 itself.
  return zeroOnly == 1 && *roiIndex > 0 ? VARNEL_ERR_REGION : 0;
}

}  // namespace kit

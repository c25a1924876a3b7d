#include "params/auto_control.h"

#include "VarnelSDK.h"
#include "device/camera_device.h"
#include "sensor/model_catalogue.h"
#include "usbio/properties.h"
#include "usbio/usb_io.h"

namespace kit {
namespace {

constexpr int32_t kNone = -1;

struct AutoRow {
  int32_t id;
  int32_t modeProperty;                    // kNone: refused by the automatic-control calls
  uint32_t refusedFamilies;                // models refused by the automatic-control calls
  int32_t defaultMode;
  uint32_t defaultOneFamilies;             // models whose default mode is 1 instead
  int32_t onePushProperty;                 // kNone: no one-push action
  int32_t onePushValue;
};

// clang-format off
constexpr AutoRow kAutoTable[] = {
  // id  mode property              refused      default  default 1 on         one-push property       value
  {6,  kNone,                       0,           0,       0,                   usbio::prop::kOnePush6, 0},
  {7,  usbio::prop::kAutoExposure,  0,           0,       0,                   kNone,                  0},
  {12, usbio::prop::kAuto12,        kNoAutoGain, 0,       kAutoGainDefaultOn,  kNone,                  0},
  // The one-push action of 25 is the mode value 2 of its own mode property.
  {25, usbio::prop::kAuto25,        0,           0,       0,                   usbio::prop::kAuto25,   2},
};
// clang-format on

bool InFamilies(const CameraDevice& device, uint32_t families) {
  const ModelTraits* traits = device.identity.traits;
  return traits != nullptr && (traits->families & families) != 0;
}

const AutoRow* FindRow(int32_t id) {
  for (const AutoRow& row : kAutoTable) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

// The row of `id` when the automatic-control calls accept it for the model.
const AutoRow* AutoRowFor(const CameraDevice& device, int32_t id) {
  const AutoRow* row = FindRow(id);
  if (row == nullptr || row->modeProperty == kNone) return nullptr;
  if (InFamilies(device, row->refusedFamilies)) return nullptr;
  return row;
}

}  // namespace

int32_t GetParamAuto(CameraDevice& device, int32_t id, int32_t* mode) {
  if (mode == nullptr) return VARNEL_ERR_ARGUMENT;
  const AutoRow* row = AutoRowFor(device, id);
  if (row == nullptr) return VARNEL_ERR_NOT_OPEN;
  int32_t value = 0;
  const int32_t status = usbio::GetReg(device.cameraIndex, row->modeProperty, &value);
  if (status == 0) *mode = value;
  return status;
}

int32_t SetParamAuto(CameraDevice& device, int32_t id, int32_t mode) {
  const AutoRow* row = AutoRowFor(device, id);
  if (row == nullptr) return VARNEL_ERR_NOT_OPEN;
  return usbio::SetReg(device.cameraIndex, row->modeProperty, mode);
}

int32_t SetParamAutoDef(CameraDevice& device, int32_t id) {
  const AutoRow* row = AutoRowFor(device, id);
  if (row == nullptr) return VARNEL_ERR_NOT_OPEN;
  const int32_t mode = InFamilies(device, row->defaultOneFamilies) ? 1 : row->defaultMode;
  return usbio::SetReg(device.cameraIndex, row->modeProperty, mode);
}

int32_t SetParamOnePush(CameraDevice& device, int32_t id) {
  const AutoRow* row = FindRow(id);
  if (row == nullptr || row->onePushProperty == kNone) return VARNEL_ERR_NOT_OPEN;
  return usbio::SetReg(device.cameraIndex, row->onePushProperty, row->onePushValue);
}

}  // namespace kit

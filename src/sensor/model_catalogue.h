// The model catalogue: everything that depends on the camera model (SensorType,
// device property 84) — largest image, colour or monochrome, full-resolution
// sensor mode, and the ranges of the catalogue parameters 7, 12, 13, 15 and
// 9-11 — and the ten standard image sizes that sensor modes select.
#pragma once

#include <cstdint>

namespace kit {

class CameraDevice;

// minimum, default, maximum.
struct ParamRange {
  int32_t minimum = 0;
  int32_t defaultValue = 0;
  int32_t maximum = 0;
};

constexpr int kSensorModes = 10;
struct Size {
  int32_t width;
  int32_t height;
};
// StandardResolutions, by sensor mode 0-9 (320 x 240 up to 3840 x 2748).
Size StandardResolution(int32_t sensorMode);
bool ValidSensorModeIndex(int32_t sensorMode);

// Model families, the bits of ModelTraits::families.
enum ModelFamily : uint32_t {
  kDualRegion = 1u << 0,          // the device keeps a set of regions (property 93)
  kExtendedTrigger = 1u << 1,     // trigger modes 0-5, some only from free running
  kRateTimedExposure = 1u << 2,   // the snapshot wait follows the frame rate alone
  kSmallSensor = 1u << 3,         // the 752 x 480 sensors: their own timing and ranges
  kNoAutoGain = 1u << 4,          // parameter 12 has no automatic mode
  kAutoGainDefaultOn = 1u << 5,   // parameter 12's automatic mode defaults to 1
};

// Whether a listed type belongs to a family (false for an unlisted type).
bool HasModelFamily(int32_t sensorType, uint32_t family);

// One row of the catalogue: everything that depends on the model.
struct ModelTraits {
  int32_t sensorType;
  int32_t width;
  int32_t height;
  int32_t color;
  int32_t fullMode;
  ParamRange exposure;
  ParamRange param12;
  ParamRange param13;
  ParamRange pixelClock;
  ParamRange pixelClockVariant;  // used when the variant flag is set
  ParamRange param9to11;
  uint32_t families;
};

// The catalogue ranges of one open camera, by camera index.  Allocated (zero)
// at open, filled by ApplyModelCatalogue, freed at close.
struct CatalogueRanges {
  ParamRange exposure;       // parameter 7
  ParamRange param12;
  ParamRange param13;
  ParamRange pixelClock;     // parameter 15
  ParamRange param9to11;     // shared by 9, 10 and 11
  int8_t available9to11 = 0; // = colour flag
  int8_t available6and38 = 0;
};
void AllocateParamRanges(int32_t camera);
void ReleaseParamRanges(int32_t camera);
// The ranges of an open camera; null when none are allocated for the index.
const CatalogueRanges* ParamRangesOf(int32_t camera);

// Writes the model's geometry and ranges into the record and the camera's
// ranges.  0 for a listed type, -1 (nothing written) otherwise.
int32_t ApplyModelCatalogue(CameraDevice& device, int32_t sensorType);


}  // namespace kit

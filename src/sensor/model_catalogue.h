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

// Families of models that other subsystems treat alike.
bool IsDualRegionModel(int32_t sensorType);      // 9, 10, 28, 29
bool IsExtendedTriggerModel(int32_t sensorType); // 1, 2, 8, 11, 12
bool IsSmallSensorModel(int32_t sensorType);     // 5, 6

}  // namespace kit

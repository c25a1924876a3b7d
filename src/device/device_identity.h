// What the device told the kit about itself at open: the model and its
// capabilities.  Written once by the open on the application's thread before
// any delivery can start; read-only afterwards, from every thread.
#pragma once

#include <cstdint>

namespace kit {

struct ModelTraits;

struct DeviceIdentity {
 public:
  int32_t sensorType = 0;       // device property 84
  int32_t variantFlag = 0;      // device property 119
  int32_t multiRoiCapable = 0;  // device property 95: independent regions
  int32_t maxWidth = 0;         // largest image of the model
  int32_t maxHeight = 0;
  int32_t colorSensor = 0;
  const ModelTraits* traits = nullptr;  // the catalogue row; null for an unlisted type

  // Model families (catalogue columns; independent regions from property 95).
  bool DualRegion() const;
  bool IndependentRegions() const { return multiRoiCapable == 1; }
  // Either kind of multi-region model: the selected region matters.
  bool RegionModel() const { return DualRegion() || IndependentRegions(); }
  bool RateTimedExposure() const;
  bool SmallSensor() const;

 private:
  bool Has(uint32_t family) const;
};

}  // namespace kit

/*
 * Answers model capability questions by testing family bits in the catalogue row.
 */
#include "device/device_identity.h"

#include "sensor/model_catalogue.h"

namespace kit {

bool DeviceIdentity::Has(uint32_t family) const {
  // An unlisted model has no row, so every family answers false.
  return traits != nullptr && (traits->families & family) != 0;
}

bool DeviceIdentity::DualRegion() const { return Has(kDualRegion); }
bool DeviceIdentity::RateTimedExposure() const { return Has(kRateTimedExposure); }
bool DeviceIdentity::SmallSensor() const { return Has(kSmallSensor); }

}  // namespace kit

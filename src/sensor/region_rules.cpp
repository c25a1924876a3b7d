#include "sensor/region_rules.h"

#include "VarnelSDK.h"

namespace kit {

// The region rules of this model are not available in this build.
int32_t ApplyMultiRegion(CameraDevice&, int32_t, int32_t, int32_t, int32_t, int32_t) {
  return VARNEL_ERR_ARGUMENT;
}

// The region rules of this model are not available in this build.
int32_t ApplyDualRegion(CameraDevice&, int32_t, int32_t, int32_t, int32_t, int32_t) {
  return VARNEL_ERR_ARGUMENT;
}

}  // namespace kit

// The region that an operation addresses: device property 27 holds the
// selected region number, whose region index (number - 1) addresses a channel,
// a callback slot and a recorder.
#pragma once

#include <cstdint>

namespace kit {

class CameraDevice;

// The selected region index (-1 for region number 0).  0, or -1 when the
// property cannot be read.
int32_t SelectedRoiIndex(const CameraDevice& device, int32_t* roiIndex);

// The region of a snapshot or recording request: the selected region index;
// on models with independent regions, -8 while all regions arrive in region 0's
// frames and another region is selected.  0, -1 (a read failed) or -8.
int32_t RequestRegion(const CameraDevice& device, int32_t* roiIndex);

}  // namespace kit

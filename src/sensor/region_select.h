// The region that an operation addresses: device property 27 holds the
// selected region number, whose region index (number - 1) addresses a channel,
// a callback slot and a recorder; property 96 tells whether all regions arrive
// in region 0's frames.  The only readers of those two properties.
#pragma once

#include <cstdint>

namespace kit {

class CameraDevice;

constexpr int32_t kHighestRegionNumber = 5;

// The selected region number as the device holds it (unchecked).  0, or -1
// when the property cannot be read.
int32_t ReadRegionNumber(const CameraDevice& device, int32_t* number);
// The same, refused (-1) outside 0-5.
int32_t ReadValidRegionNumber(const CameraDevice& device, int32_t* number);

// The selected region index (-1 for region number 0).  0, or -1 when the
// property cannot be read or holds no region number (outside 0-5).
int32_t SelectedRoiIndex(const CameraDevice& device, int32_t* roiIndex);

// Property 96: 1 when all regions arrive in region 0's frames.  0, or -1 when
// it cannot be read.
int32_t ReadRegionZeroOnly(const CameraDevice& device, int32_t* zeroOnly);

// The region of a snapshot or recording request: the selected region index;
// on models with independent regions, -8 while all regions arrive in region 0's
// frames and another region is selected.  0, -1 (a read failed) or -8.
int32_t RequestRegion(const CameraDevice& device, int32_t* roiIndex);

}  // namespace kit

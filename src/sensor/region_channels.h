// The region channels of a camera, by region index 0-4.  Channel 0 lives as
// long as the camera; channels 1-4 while their regions are in use.
//
// The application's thread creates and deletes channels; the delivery and
// processing threads look them up.  A deleted channel is retired, not freed:
// it stays until no delivery, processing pass or recording can still hold it
// (FreeRetired, after a stop), or goes with the record.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "sensor/roi_channel.h"

namespace kit {

class RegionChannels {
 public:
  explicit RegionChannels(int32_t cameraIndex);
  ~RegionChannels();
  RegionChannels(const RegionChannels&) = delete;
  RegionChannels& operator=(const RegionChannels&) = delete;

  // The channel of a region index, or null (also for an index outside 0-4).
  RoiChannel* Get(int32_t roiIndex) const;
  // The channel, created when the slot is empty.
  RoiChannel* Ensure(int32_t roiIndex);
  // Takes the channel out of its slot and retires it; its recording ends first.
  void Delete(int32_t roiIndex);
  // Frees retired channels; only when no thread can reach them any more.
  void FreeRetired();

 private:
  const int32_t cameraIndex_;
  std::array<std::atomic<RoiChannel*>, kRoiSlots> slots_{};
  std::vector<std::unique_ptr<RoiChannel>> retired_;
};

}  // namespace kit

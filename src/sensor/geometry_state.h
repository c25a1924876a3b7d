// The geometry part of a camera record: sensor mode, trigger, windows and
// regions.  Written by the application's thread (the geometry exports and the
// start/stop they restart with); the trigger mode and region count are also
// read by other threads and are atomics.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace kit {

constexpr int32_t kFreeRunningTrigger = 3;  // device property 29's free running

struct GeometryState {
  int32_t sensorMode = 0;
  bool modeApplied = false;  // the device's mode has been re-sent since it was asked for
  bool binSkipActive = false;
  std::atomic<int32_t> triggerMode{kFreeRunningTrigger};  // last stored trigger mode
  std::array<int32_t, 6> roiActive{1, 0, 0, 0, 0, 0};    // by region number
  std::atomic<int32_t> roiCount{1};                      // regions in use
  // Dual-region models: the two windows of the device's set.
  int32_t region0Width = 0;
  int32_t region0Height = 0;
  int32_t region0Defined = 0;
  int32_t region1Width = 0;
  int32_t region1Height = 0;
  int32_t region1Defined = 0;
  int32_t region1OffsetX = 0;
  int32_t region1OffsetY = 0;
  // Independent-region models, by region number.
  std::array<int32_t, 5> regionEnabled{};
  std::array<int32_t, 6> regionWidth{};
  std::array<int32_t, 6> regionHeight{};
};

}  // namespace kit

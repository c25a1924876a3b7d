// Device property numbers read and written through the USB I/O library's
// GetReg / SetReg, as the kit uses them.  Camera parameter identifiers are mostly
// the same numbers (params/).
#pragma once

#include <cstdint>

namespace usbio::prop {

constexpr int32_t kOnePush6 = 6;          // write 0: one-push action of parameter 6
constexpr int32_t kExposureLow = 7;       // exposure count, bits 0-15
constexpr int32_t kPixelClock = 15;       // pixel clock in MHz
constexpr int32_t kRegion = 27;           // selected region number (region index + 1)
constexpr int32_t kTriggerMode = 29;      // 3 = free running
constexpr int32_t kAutoExposure = 39;     // automatic mode of parameter 7
constexpr int32_t kAuto12 = 40;           // automatic mode of parameter 12
constexpr int32_t kAuto25 = 41;           // automatic mode of parameter 25
constexpr int32_t kFpgaVersion = 50;
constexpr int32_t kClockAlt = 52;         // pixel clock of the dual-region variant models
constexpr int32_t kTriggerReset = 53;     // 1 before a dual-region trigger reset
constexpr int32_t kLineTimingB2 = 54;     // B of the dual-region models
constexpr int32_t kHighBitDepthColor = 55;
constexpr int32_t kRunning = 56;          // 1 while acquisition runs
constexpr int32_t kLineTimingB = 78;      // B of the other models
constexpr int32_t kFirmwareVersion = 80;
constexpr int32_t kBrokenFrames = 81;
constexpr int32_t kGoodFrames = 82;
constexpr int32_t kExposureHigh = 83;     // exposure count, bits 16-23
constexpr int32_t kSensorType = 84;
constexpr int32_t kLineTimingA = 87;      // A of the other models
constexpr int32_t kLineTimingA2 = 90;     // A of the dual-region models
constexpr int32_t kRegionSetSize = 93;    // regions in the device's set
constexpr int32_t kMultiRoi = 95;         // independent regions
constexpr int32_t kRegionZeroOnly = 96;   // all regions in region 0's frames
constexpr int32_t kVariant = 119;
constexpr int32_t kHighBitDepth = 120;

}  // namespace usbio::prop

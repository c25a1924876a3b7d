// Exposure time in milliseconds and the snapshot wait limit.
//
// The device counts exposure in an integer count (parameter 7, and parameter
// 122 for the longest exposure that automatic exposure may choose).  The
// conversion between counts and milliseconds depends on the model and on three
// timing values read from the device at every conversion: the pixel clock F in
// MHz and two line-timing values A and B.
//
// The snapshot wait limit is how long a snapshot request waits for a frame:
// three times an estimate of one frame's duration, at least 300 ms.
//
// Application thread; no lock is taken, nothing is cached.
#pragma once

#include <cstdint>

#include "VarnelSDK.h"

namespace kit {

class CameraDevice;

// The timing inputs of one conversion.
struct TimingInputs {
  int32_t sensorType = 0;
  int32_t variantFlag = 0;
  int32_t a = 0;  // property 90 on region models, 87 on the others
  int32_t b = 0;  // property 54 on region models, 78 on the others
  int32_t f = 0;  // pixel clock in MHz (property 52 on region models with variant flag 1)
};

// ---- The model formulas (pure) -------------------------------------------------
// Integer sums and products wrap at 32 bits and are then taken as unsigned;
// everything else is double precision.  A model without a formula gives 0.

// Milliseconds of `count`, as a 32-bit float (infinite or NaN when the clock is 0).
float ExposureMsFromCount(const TimingInputs& timing, uint32_t count);

// The count for `milliseconds`: the quotient plus 0.5, truncated toward zero; a
// result that does not fit into int32 (NaN included) is INT32_MIN.
int32_t ExposureCountFromMs(const TimingInputs& timing, double milliseconds);

// Estimates of one frame's duration in milliseconds, for the wait limit.
// Models timed by their frame rate: 1.4 frame periods.
float FrameRateEstimateMs(float framesPerSecond);
// The others: twice the exposure when the frame period is shorter, else 1.2
// frame periods.
float ExposureEstimateMs(float exposureMs, float framesPerSecond);
// Three times the estimate truncated toward zero, where an estimate below 100
// (or one that does not fit into int32, as with a frame rate of 0) counts as
// 100.  Saturates at INT32_MAX.
int32_t WaitLimitFromEstimate(float estimateMs);

// ---- Device operations ------------------------------------------------------
// Each returns 0, -2 for a null output (no device traffic), or the status of the
// first failing device read or of the write, leaving its output unwritten on
// failure.

// Reads F, then B, then A, then property 52 where it replaces F.
int32_t ReadTimingInputs(CameraDevice& device, TimingInputs* timing);

// Time of the exposure count (parameter 7).
int32_t GetExposure(CameraDevice& device, float* milliseconds);
// Converts and writes parameter 7 (range-checked: -2 outside the catalogue range).
int32_t SetExposure(CameraDevice& device, float milliseconds);
// Times of the catalogue range of parameter 7.
int32_t GetExposureRange(CameraDevice& device, ExposureRange* range);
// Time of the automatic-exposure limit (parameter 122).
int32_t GetExposureMaxAuto(CameraDevice& device, float* milliseconds);
// Converts and writes parameter 122 (range 0 to 4095).
int32_t SetExposureMaxAuto(CameraDevice& device, float milliseconds);
// Times of the counts 0, 4095 and 4095.
int32_t GetExposureRangeMaxAuto(CameraDevice& device, ExposureRange* range);

// Renews device.snapshot.waitLimit from the frame rate (CalcFps) and, on models
// not timed by their frame rate, the exposure time.  0, or the status of the
// failing read (the limit then keeps its value).  Called by the start of
// acquisition, resolution and bin/skip changes, and after writes of the
// exposure count and the pixel clock.
int32_t RenewSnapshotWaitLimit(CameraDevice& device);

}  // namespace kit

/*
 * Converts exposure times between milliseconds and the count the device stores, and derives the
 * snapshot wait limit from them. A read fetches the count and the timing inputs and runs
 * ExposureMsFromCount; a write fetches the timing inputs and runs ExposureCountFromMs, so the two
 * must stay inverses for each sensor type. Sums are formed as wrapping unsigned 32-bit numbers
 * before they go to double, and small helpers give division by zero and out-of-range results a
 * defined value. Outputs are written only after the device reads they depend on have succeeded.
 */
#include "params/exposure.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "device/camera_device.h"
#include "params/parameter_ranges.h"
#include "params/parameters.h"
#include "sensor/model_catalogue.h"
#include "usbio/properties.h"
#include "usbio/usb_io.h"

namespace kit {
namespace {

// The 32-bit integer v (already wrapped) as an unsigned number in double.
double U(uint32_t v) { return static_cast<double>(v); }
// Arithmetic on the unsigned form wraps modulo 2^32, where the same overflow on int32_t would be
// undefined.
uint32_t Bits(int32_t v) { return static_cast<uint32_t>(v); }

// A double as a float without undefined behaviour: out-of-range magnitudes
// become infinities, as an IEEE conversion gives them.
float NarrowToFloat(double v) {
  // NaN fails both comparisons and reaches the cast, which keeps it NaN.
  if (v > static_cast<double>(FLT_MAX)) return std::numeric_limits<float>::infinity();
  if (v < -static_cast<double>(FLT_MAX)) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

// n / d with the IEEE result for d == 0 (an infinity, or NaN for 0 / 0), without
// dividing by zero.
double Div(double n, double d) {
  if (d != 0.0) return n / d;
  if (std::isnan(n) || n == 0.0) return std::numeric_limits<double>::quiet_NaN();
  // signbit also sees the sign of a negative zero, which d < 0.0 would miss: 5 / -0.0 gives minus
  // infinity.
  const bool negative = (n < 0.0) != std::signbit(d);
  return negative ? -std::numeric_limits<double>::infinity()
                  : std::numeric_limits<double>::infinity();
}

// Truncation toward zero to int32; a value outside (or NaN) is INT32_MIN.
int32_t TruncateOrMin(double v) {
  // The negated test also catches NaN, for which both comparisons are false. The lower bound lies
  // one below INT32_MIN because -2147483648.5 still truncates to a valid value.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}


// The result divides clock units into milliseconds: f = 40 gives 40000 units per millisecond.
uint32_t ClockKHz(const TimingInputs& t) { return Bits(t.f) * 1000u; }
uint32_t LineSum(const TimingInputs& t) { return Bits(t.a) + Bits(t.b); }

// E of the small-sensor models: A + B - 255 when A + B is at least 255, else 0.
double SmallSensorOffset(const TimingInputs& t) {
  // The comparison must precede the subtraction, which would wrap to a huge number for a sum of
  // 200; a sum of 300 gives 45.
  const uint32_t sum = LineSum(t);
  return sum >= 255u ? U(sum - 255u) : 0.0;
}

// K of the region models: (B & 0x7FF) * 8, doubled when the variant flag is 0.
uint32_t RegionLineUnits(const TimingInputs& t) {
  // Only the low 11 bits of b count: b = 100 gives 800, or 1600 with variant flag 0.
  const uint32_t k = (Bits(t.b) & 0x7FFu) * 8u;
  return t.variantFlag == 0 ? k * 2u : k;
}

// X and k of the large-sensor models.
double LargeSensorLine(const TimingInputs& t) {
  // The doubling wraps as unsigned but is compared as signed, so a negative result takes the fixed
  // 2148. For b = 1000 the line is 2000 + 94 = 2094.
  const int32_t twiceB = static_cast<int32_t>(Bits(t.b) * 2u);
  return twiceB <= 1648 ? 2148.0 : static_cast<double>(static_cast<int32_t>(Bits(twiceB) + 94u));
}
double LargeSensorDivisor(const TimingInputs& t) { return t.variantFlag == 1 ? 3.33 : 2.0; }

// Adds a half and truncates toward zero: 10.5 becomes 11, -0.7 becomes 0. A NaN or infinite
// quotient ends as INT32_MIN.
int32_t RoundCount(double quotient) { return TruncateOrMin(quotient + 0.5); }

int32_t ReadCountAndTiming(CameraDevice& device, TimingInputs* timing, int32_t countId,
                           int32_t* count) {
  int32_t value = 0;
  int32_t status = ReadParameter(device, countId, &value);
  if (status != 0) return status;
  status = ReadTimingInputs(device, timing);
  if (status != 0) return status;
  *count = value;
  // Reached only when both reads worked, so a failure leaves the caller's count and timing as they
  // were.
  return VARNEL_OK;
}

int32_t ReadTime(CameraDevice& device, int32_t countId, float* milliseconds) {
  // Refused before any parameter is read, so a null output costs no device access.
  if (milliseconds == nullptr) return VARNEL_ERR_ARGUMENT;
  TimingInputs timing;
  int32_t count = 0;
  const int32_t status = ReadCountAndTiming(device, &timing, countId, &count);
  if (status != 0) return status;
  *milliseconds = ExposureMsFromCount(timing, Bits(count));
  return VARNEL_OK;
}

int32_t WriteTime(CameraDevice& device, int32_t countId, float milliseconds) {
  TimingInputs timing;
  const int32_t status = ReadTimingInputs(device, &timing);
  if (status != 0) return status;
  // The count fits the timing read just above; if the clock or line timing changes afterwards, the
  // same count stands for another time.
  return WriteParameter(device, countId,
                        ExposureCountFromMs(timing, static_cast<double>(milliseconds)));
}

int32_t ReadRangeTimes(CameraDevice& device, const ParamRange& counts, ExposureRange* range) {
  if (range == nullptr) return VARNEL_ERR_ARGUMENT;
  TimingInputs timing;
  const int32_t status = ReadTimingInputs(device, &timing);
  if (status != 0) return status;
  // The flags are fixed; only the three times are computed. They follow the present clock and line
  // timing, so a range fetched earlier goes stale when those change.
  range->available = 1;
  range->autoCapable = 1;
  range->onePushCapable = 0;
  range->minimum = ExposureMsFromCount(timing, Bits(counts.minimum));
  range->defaultValue = ExposureMsFromCount(timing, Bits(counts.defaultValue));
  range->maximum = ExposureMsFromCount(timing, Bits(counts.maximum));
  return VARNEL_OK;
}

}  // namespace

// Each case computes clock units for n lines and divides by units per millisecond; an unlisted
// sensor type gives 0. For type 3 with a + b = 1600, f = 40 and n = 250, that is 400000 / 40000 =
// 10 ms.
float ExposureMsFromCount(const TimingInputs& t, uint32_t n) {
  const double m = U(ClockKHz(t));
  const double un = U(n);
  double ms = 0.0;
  switch (t.sensorType) {
    case 1:
    case 8:
      ms = Div(U(LineSum(t) + 1u) + 468.0, m) * un;
      break;
    case 2:
      ms = Div(U(LineSum(t) + 369u) * un - 463.0, m);
      break;
    case 3:
      ms = Div(U(LineSum(t)) * un, m);
      break;
    case 4:
      ms = Div(U(LineSum(t) + 226u) * un - 180.0, m);
      break;
    case 5:
    case 6:
      ms = Div(U(LineSum(t)) * un + SmallSensorOffset(t), m);
      break;
    case 7:
      ms = Div(U(LineSum(t)) * un - 262.0, m);
      break;
    case 9:
    case 10:
    case 28:
    case 29: {
      // Here the product is formed in 32 bits and wraps before it becomes a double, unlike in the
      // other cases. With a = 1, b = 100, variant flag 1, f = 40 and n = 99, it is 100 * 800 /
      // 40000 = 2 ms.
      const uint32_t lines = t.a == 1 ? n + 1u : n;
      ms = Div(U(lines * RegionLineUnits(t)), m);
      break;
    }
    case 11:
    case 12:
      ms = Div(LargeSensorLine(t) * un + 1010.0, LargeSensorDivisor(t) * m);
      break;
    default:
      break;
  }
  return NarrowToFloat(ms);
}

// Solves each formula of ExposureMsFromCount for n, so a changed constant there must change here
// too. For type 2 with a + b = 1631 and f = 40, a line takes 2000 / 40000 = 0.05 ms; 0.988425 ms
// plus 463 / 40000 is 1 ms, hence count 20. An unlisted type gives 0.
int32_t ExposureCountFromMs(const TimingInputs& t, double x) {
  const double m = U(ClockKHz(t));
  switch (t.sensorType) {
    case 1:
    case 8:
      return RoundCount(Div(x, Div(U(LineSum(t) + 1u) + 468.0, m)));
    case 2:
      return RoundCount(Div(x + Div(463.0, m), Div(U(LineSum(t) + 369u), m)));
    case 3:
      return RoundCount(Div(x, Div(U(LineSum(t)), m)));
    case 4:
      return RoundCount(Div(x + Div(180.0, m), Div(U(LineSum(t) + 226u), m)));
    case 5:
    case 6:
      return RoundCount(Div(x - Div(SmallSensorOffset(t), m), Div(U(LineSum(t)), m)));
    case 7:
      return RoundCount(Div(x + Div(262.0, m), Div(U(LineSum(t)), m)));
    case 9:
    case 10:
    case 28:
    case 29: {
      // Undoes the region formula: 2 ms at f = 40 with 800 units per line gives 100, and the step
      // below takes that to 99 when a is 1.
      const int32_t count = RoundCount(Div(x * U(Bits(t.f)) * 1000.0, U(RegionLineUnits(t))));
      // The formula of these models counts one line more when A is 1.
      return t.a == 1 ? static_cast<int32_t>(Bits(count) - 1u) : count;
    }
    case 11:
    case 12:
      return RoundCount(Div(LargeSensorDivisor(t) * m * x - 1010.0, LargeSensorLine(t)));
    default:
      return 0;
  }
}

// The frame period plus 40 percent: 25 frames per second gives 56 ms. A rate of 0 gives infinity
// through Div.
float FrameRateEstimateMs(float framesPerSecond) {
  return NarrowToFloat(Div(1.0, static_cast<double>(framesPerSecond)) * 1400.0);
}

// Takes the longer of frame period and exposure as the basis. At 20 frames per second the period
// is 50 ms: an exposure of 30 ms gives 1.2 * 50 = 60, one of 80 ms gives 160.
float ExposureEstimateMs(float exposureMs, float framesPerSecond) {
  const float period = NarrowToFloat(Div(1.0, static_cast<double>(framesPerSecond)) * 1000.0);
  if (period < exposureMs) return NarrowToFloat(2.0 * static_cast<double>(exposureMs));
  return NarrowToFloat(1.2 * static_cast<double>(period));
}

int32_t WaitLimitFromEstimate(float estimateMs) {
  // Held in 64 bits so that tripling cannot overflow before the cap. An estimate of 60 is raised
  // to 100 and gives 300; 160 gives 480.
  int64_t estimate = TruncateOrMin(static_cast<double>(estimateMs));
  if (estimate < 100) estimate = 100;
  const int64_t limit = 3 * estimate;
  return limit > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                     : static_cast<int32_t>(limit);
}

int32_t ReadTimingInputs(CameraDevice& device, TimingInputs* timing) {
  const int32_t camera = device.cameraIndex;
  const bool region = device.identity.DualRegion();
  // Filled locally and copied out at the end, so a failed read never leaves the caller with a mix
  // of old and new inputs.
  TimingInputs t;
  t.sensorType = device.identity.sensorType;
  t.variantFlag = device.identity.variantFlag;
  int32_t status = ReadParameter(device, param::kPixelClock, &t.f);
  if (status != 0) return status;
  status =
      usbio::GetReg(camera, region ? usbio::prop::kLineTimingB2 : usbio::prop::kLineTimingB, &t.b);
  if (status != 0) return status;
  status =
      usbio::GetReg(camera, region ? usbio::prop::kLineTimingA2 : usbio::prop::kLineTimingA, &t.a);
  if (status != 0) return status;
  if (region && device.identity.variantFlag == 1) {
    // Replaces the pixel clock read above, which must still have succeeded for control to get
    // here.
    status = usbio::GetReg(camera, usbio::prop::kClockAlt, &t.f);
    if (status != 0) return status;
  }
  *timing = t;
  return VARNEL_OK;
}

int32_t GetExposure(CameraDevice& device, float* milliseconds) {
  return ReadTime(device, param::kExposure, milliseconds);
}

int32_t SetExposure(CameraDevice& device, float milliseconds) {
  return WriteTime(device, param::kExposure, milliseconds);
}

int32_t GetExposureRange(CameraDevice& device, ExposureRange* range) {
  static const ParamRange kZeroRange{};
  const CatalogueRanges* ranges = ParamRangesOf(device.cameraIndex);
  // Without catalogue ranges the conversion still runs, on an empty range, so the timing reads and
  // their status stay the same.
  return ReadRangeTimes(device, ranges != nullptr ? ranges->exposure : kZeroRange, range);
}

int32_t GetExposureMaxAuto(CameraDevice& device, float* milliseconds) {
  return ReadTime(device, param::kExposureMaxAuto, milliseconds);
}

int32_t SetExposureMaxAuto(CameraDevice& device, float milliseconds) {
  return WriteTime(device, param::kExposureMaxAuto, milliseconds);
}

int32_t GetExposureRangeMaxAuto(CameraDevice& device, ExposureRange* range) {
  // These counts do not depend on the model; the times made from them do, through the timing
  // inputs.
  static constexpr ParamRange kMaxAutoCounts{0, 4095, 4095};
  return ReadRangeTimes(device, kMaxAutoCounts, range);
}

// Rate-timed models need only the frame rate; the others also need the exposure computed from its
// count. Any failed read returns before the store, so the previous limit stays in force.
int32_t RenewSnapshotWaitLimit(CameraDevice& device) {
  const int32_t camera = device.cameraIndex;
  float estimate = 0.0f;
  if (device.identity.RateTimedExposure()) {
    float rate = 0.0f;
    const int32_t status = usbio::CalcFps(camera, &rate);
    if (status != 0) return status;
    estimate = FrameRateEstimateMs(rate);
  } else {
    TimingInputs t;
    t.sensorType = device.identity.sensorType;
    t.variantFlag = device.identity.variantFlag;
    int32_t count = 0;
    int32_t status = ReadParameter(device, param::kPixelClock, &t.f);
    // Each read runs only while status is 0, so the first failure is the one returned.
    if (status == 0) status = ReadParameter(device, param::kExposure, &count);
    if (status == 0) status = usbio::GetReg(camera, usbio::prop::kLineTimingB, &t.b);
    if (status == 0) status = usbio::GetReg(camera, usbio::prop::kLineTimingA, &t.a);
    if (status != 0) return status;
    const float exposure = ExposureMsFromCount(t, Bits(count));
    float rate = 0.0f;
    status = usbio::CalcFps(camera, &rate);
    if (status != 0) return status;
    estimate = ExposureEstimateMs(exposure, rate);
  }
  device.snapshot.waitLimit.store(WaitLimitFromEstimate(estimate));
  return VARNEL_OK;
}

}  // namespace kit

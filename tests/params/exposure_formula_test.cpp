// The exposure formulas of every model in both directions, the wait-limit
// estimate and the millisecond conversion of the time parameters, without a
// device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "params/exposure.h"
#include "params/parameters.h"

namespace {

using kit::ExposureCountFromMs;
using kit::ExposureMsFromCount;
using kit::TimingInputs;

// Doubles as the expected answer of ExposureCountFromMs for times that have no int32_t count:
// infinity, NaN, and values at or past 2^31.
constexpr int32_t kMinCount = std::numeric_limits<int32_t>::min();
constexpr int32_t kMaxCount = std::numeric_limits<int32_t>::max();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One round trip: `count` is converted to a time, and that time back to a count. The two counts
// are separate fields because they need not agree: the model without a formula turns 100 into 0 ms
// and then into count 0.
struct FormulaCase {
  const char* what;
  TimingInputs timing;  // sensorType, variantFlag, A, B, F
  uint32_t count;
  // Compared exactly, so a row that is not a short binary fraction is computed in double and
  // narrowed to float once, at the end.
  float ms;             // the time of `count`
  int32_t countBack;    // the count of that time
};

// Expected times are written as the model's formula evaluated by hand.
// clang-format off
const FormulaCase kFormulaCases[] = {
    {"3: A+B 1000, F 40, count 400 is 10 ms", {3, 0, 600, 400, 40}, 400, 10.0f, 400},
    {"1: 1500 / 48000 ms per count", {1, 0, 531, 500, 48}, 1, 0.03125f, 1},
    {"1: 1 ms is 32 counts", {1, 0, 531, 500, 48}, 32, 1.0f, 32},
    {"8 is timed like 1", {8, 0, 531, 500, 48}, 32, 1.0f, 32},
    {"2: count 0 gives the negative minimum -463/M", {2, 0, 100, 31, 48}, 0,
     static_cast<float>(-463.0 / 48000.0), 0},
    {"2", {2, 0, 100, 31, 48}, 100, static_cast<float>((500.0 * 100 - 463) / 48000), 100},
    {"4", {4, 0, 100, 74, 40}, 100, static_cast<float>((400.0 * 100 - 180) / 40000), 100},
    {"5: A+B 500 adds E = 245", {5, 0, 300, 200, 40}, 100,
     static_cast<float>((500.0 * 100 + 245) / 40000), 100},
    {"5: A+B 255 adds E = 0", {5, 0, 100, 155, 40}, 100,
     static_cast<float>((255.0 * 100 + 0) / 40000), 100},
    {"5: A+B 254 adds nothing", {5, 0, 100, 154, 40}, 100, static_cast<float>(254.0 * 100 / 40000),
     100},
    {"6: A+B 200 adds nothing", {6, 0, 100, 100, 40}, 100, 0.5f, 100},
    {"7", {7, 0, 500, 500, 40}, 100, static_cast<float>((1000.0 * 100 - 262) / 40000), 100},
    {"9, A 1: count n lasts n + 1 lines", {9, 0, 1, 100, 48}, 29,
     static_cast<float>(30.0 * 1600 / 48000), 29},
    {"9, A 2: count n lasts n lines", {9, 0, 2, 100, 48}, 30,
     static_cast<float>(30.0 * 1600 / 48000), 30},
    {"28, variant 0 doubles (B & 0x7FF) * 8", {28, 0, 0, 100, 48}, 30, 1.0f, 30},
    {"10, variant 1: B masked to 11 bits, not doubled", {10, 1, 1, 0x800 | 100, 48}, 59,
     static_cast<float>(60.0 * 800 / 48000), 59},
    {"29, variant 1", {29, 1, 1, 100, 85}, 100, static_cast<float>(101.0 * 800 / 85000), 100},
    {"11: 2B 1000 takes X = 2148, k = 2", {11, 0, 0, 500, 48}, 100,
     static_cast<float>((2148.0 * 100 + 1010) / 96000), 100},
    {"11: 2B 1800 takes X = 2B + 94", {11, 0, 0, 900, 48}, 100,
     static_cast<float>((1894.0 * 100 + 1010) / 96000), 100},
    {"12, variant 1: 2B 1648 still 2148, k = 3.33", {12, 1, 0, 824, 48}, 100,
     static_cast<float>((2148.0 * 100 + 1010) / (3.33 * 48000)), 100},
    {"12, variant 2: k = 2", {12, 2, 0, 500, 48}, 100,
     static_cast<float>((2148.0 * 100 + 1010) / 96000), 100},
    {"A + B wraps and is taken as unsigned", {3, 0, -2000, 1000, 40}, 1,
     static_cast<float>(4294966296.0 / 40000), 1},
    {"A + B past INT32_MAX", {3, 0, kMaxCount, 1, 40}, 1, static_cast<float>(2147483648.0 / 40000),
     1},
    {"count taken as unsigned; its time converts to a count that does not fit",
     {3, 0, 600, 400, 40}, 0xFFFFFFFFu, static_cast<float>(1000.0 * 4294967295.0 / 40000),
     kMinCount},
    {"model without a formula", {13, 0, 600, 400, 40}, 100, 0.0f, 0},
    {"clock 0: infinite time, which has no count", {1, 0, 531, 500, 0}, 1, kInf, kMinCount},
};
// clang-format on

TEST(ExposureFormula, EveryModelInBothDirections) {
  // The rows are independent and need no device, because TimingInputs carries everything the
  // formulas use besides the count or time.
  for (const FormulaCase& c : kFormulaCases) {
    SCOPED_TRACE(c.what);
    const float ms = ExposureMsFromCount(c.timing, c.count);
    EXPECT_EQ(ms, c.ms);
    // The computed float is fed back, not the exact quotient, so the inverse has to absorb the
    // float rounding. It must also undo the model's offset: for model 2, count 0 gives -463 /
    // 48000 ms, and adding 463 again before dividing by 500 returns 0.
    EXPECT_EQ(ExposureCountFromMs(c.timing, static_cast<double>(ms)), c.countBack);
  }
}

// Covers the inverse alone, for times that the round trip above does not produce: negative, NaN,
// or right at the edge of int32_t.
struct CountCase {
  const char* what;
  TimingInputs timing;
  // Must be double: near 53687091 adjacent floats are 4 apart, so the two rows around 2^31 would
  // collapse into one value. At 40 counts per ms, 53687091.18 becomes 2147483647.2, and with 0.5
  // added still truncates to INT32_MAX, while 53687091.2 gives exactly 2^31.
  double ms;
  int32_t count;
};

// The first row in numbers: -10 ms is -400 counts, plus 0.5 is -399.5, truncated to -399. In the
// two region rows the infinite quotient first becomes INT32_MIN; with A = 1 one more is
// subtracted, which wraps to INT32_MAX.
const CountCase kCountCases[] = {
    {"0.5 is added before truncating toward zero", {3, 0, 600, 400, 40}, -10.0, -399},
    {"just below 2^31 fits", {3, 0, 600, 400, 40}, 53687091.18, kMaxCount},
    {"2^31 does not fit", {3, 0, 600, 400, 40}, 53687091.2, kMinCount},
    {"far too long", {3, 0, 600, 400, 40}, 1e12, kMinCount},
    {"NaN", {3, 0, 600, 400, 40}, std::nan(""), kMinCount},
    {"clock 0 makes every time count 0", {1, 0, 531, 500, 0}, 1.0, 0},
    {"2: 0 ms is 463 / 500 counts, rounded to 1", {2, 0, 100, 31, 48}, 0.0, 1},
    // (B & 0x7FF) = 0: the quotient is infinite; the A = 1 adjustment wraps.
    {"region model without line units", {9, 0, 1, 0x800, 48}, 1.0, kMaxCount},
    {"region model without line units, A 0", {9, 0, 0, 0x800, 48}, 1.0, kMinCount},
};

TEST(ExposureFormula, CountRoundingAndOutOfRange) {
  for (const CountCase& c : kCountCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ExposureCountFromMs(c.timing, c.ms), c.count);
  }
}

// Chains the two steps: an estimate in ms from exposure and frame rate, then a limit of three
// times that estimate. The estimate has a floor of 100, so no limit here falls below 300.
TEST(WaitLimit, FromExposureAndFrameRate) {
  struct Case {
    float exposureMs;
    float fps;
    int32_t limit;
  };
  // The rows sit on both sides of the choice between exposure and frame period. At 2 fps the
  // period is 500 ms: 600 ms of exposure gives 2 x 600 x 3 = 3600, while 400 and 500 ms both give
  // 1.2 x 500 x 3 = 1800.
  const Case cases[] = {
      {10.0f, 25.0f, 300},    // 1.2 x 40 = 48, raised to 100
      {600.0f, 2.0f, 3600},   // period 500 < 600: twice the exposure
      {400.0f, 2.0f, 1800},   // 1.2 x 500
      {500.0f, 2.0f, 1800},   // equal: 1.2 x 500
      {10.0f, 0.0f, 300},     // infinite estimate counts as below 100
      {10.0f, -2.0f, 300},    // negative estimate
      {1e9f, 25.0f, kMaxCount},  // 3 x 2e9 saturates
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.exposureMs << " ms at " << c.fps << " fps");
    EXPECT_EQ(kit::WaitLimitFromEstimate(kit::ExposureEstimateMs(c.exposureMs, c.fps)), c.limit);
  }
}

// Without an exposure the estimate is 1.4 frame periods; the floor of 100 and the factor 3 are the
// same as above.
TEST(WaitLimit, FromFrameRateAlone) {
  EXPECT_EQ(kit::WaitLimitFromEstimate(kit::FrameRateEstimateMs(5.0f)), 840);   // 1.4 x 200
  // The estimate is truncated before it is tripled: 233 x 3 = 699, whereas tripling 233.33 first
  // would give 700.
  EXPECT_EQ(kit::WaitLimitFromEstimate(kit::FrameRateEstimateMs(6.0f)), 699);   // 233.33 truncated
  EXPECT_EQ(kit::WaitLimitFromEstimate(kit::FrameRateEstimateMs(25.0f)), 300);  // 56 raised to 100
  EXPECT_EQ(kit::WaitLimitFromEstimate(kit::FrameRateEstimateMs(0.0f)), 300);
  // NaN takes the floor like an estimate that is too small; it does not saturate the limit.
  EXPECT_EQ(kit::WaitLimitFromEstimate(std::nanf("")), 300);
}

// One unit is 0.064 ms, so 15625 units are exactly 1000 ms and convert both ways without loss.
// Other values need not survive a round trip.
TEST(TimeParameters, MillisecondsAndDeviceUnits) {
  // Device units of 64 us to milliseconds, rounded half away from zero.
  EXPECT_EQ(kit::TimeUnitsToMs(15625), 1000);
  // Together with the 4194 check below this shows the loss: 65535 units read as 4194 ms, which
  // convert back to 65531 units.
  EXPECT_EQ(kit::TimeUnitsToMs(65535), 4194);  // 4194.24
  EXPECT_EQ(kit::TimeUnitsToMs(8), 1);         // 0.512
  EXPECT_EQ(kit::TimeUnitsToMs(7), 0);         // 0.448
  // -0.512 goes to -1, mirroring the positive case; adding 0.5 and truncating would give 0
  // instead.
  EXPECT_EQ(kit::TimeUnitsToMs(-8), -1);
  // The exact value is -137438953.472. The result is smaller in magnitude than the input, so this
  // direction cannot overflow.
  EXPECT_EQ(kit::TimeUnitsToMs(kMinCount), -137438953);
  // Milliseconds (unsigned) to units, rounded, low 32 bits.
  EXPECT_EQ(kit::MsToTimeUnits(1000), 15625);
  EXPECT_EQ(kit::MsToTimeUnits(4194), 65531);  // 65531.25
  EXPECT_EQ(kit::MsToTimeUnits(1), 16);        // 15.625
  // 4294967295 ms is 67108863984.375 units; the device gets the low 32 bits.
  EXPECT_EQ(kit::MsToTimeUnits(-1), static_cast<int32_t>(67108863984ll & 0xFFFFFFFF));
}

}  // namespace
